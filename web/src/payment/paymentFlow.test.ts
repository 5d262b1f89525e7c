import { describe, expect, it } from 'vitest';
import { GIFT_UNDO_INCOMPLETE } from '../giftVouchers/giftVoucherStep';
import {
  advancePayment,
  cardCancelWaiting,
  cashShortBy,
  errorMessage,
  initialPaymentFlow,
  isProcessing,
  processingHint,
  processingTitle,
  SHELL_ONLY,
  WAIT_FOR_CARD_CANCEL,
  WAIT_FOR_PREVIOUS,
  type PaymentEffect,
  type PaymentEvent,
  type PaymentFlowState,
  type StorePrepaidOutcome,
} from './paymentFlow';
import { ORDER_SAVE_UNCONFIRMED } from './paymentRecovery';

/** Runs a sequence of events from a fresh dialog; answers the last state and every effect asked for, in order. */
function drive(events: PaymentEvent[], from: PaymentFlowState = initialPaymentFlow()) {
  let state = from;
  const effects: PaymentEffect[] = [];
  for (const event of events) {
    const step = advancePayment(state, event);
    state = step.state;
    effects.push(...step.effects);
  }
  return { state, effects, kinds: effects.map((effect) => effect.type) };
}

const free = { blocked: null, deferral: null };
const opened: PaymentEvent = { type: 'opened', deferral: null };
const press = (tender: 'card' | 'cash' | 'easy' | 'mixed' | 'store_prepaid', facts: Partial<Extract<PaymentEvent, { type: 'tenderPressed' }>> = {}): PaymentEvent => ({
  type: 'tenderPressed',
  tender,
  ...free,
  startupChecking: false,
  reask: false,
  shell: true,
  ...facts,
});
const created = (tender: 'card' | 'cash' | 'easy' | 'mixed' | 'store_prepaid'): PaymentEvent => ({
  type: 'orderCreated',
  result: { success: true, orderId: 'o-1', orderNumber: 'A-7' },
  tender,
  receipts: [],
  setAsideNotice: null,
});

const prepaid = (outcome: Exclude<StorePrepaidOutcome, { kind: 'unresolved' }>): Extract<PaymentEvent, { type: 'prepaidAnswered' }> => ({
  type: 'prepaidAnswered',
  outcome,
  userId: 'member-1',
  autoPrint: outcome.kind === 'created',
  receipts: [],
  setAsideNotice: null,
});

describe('the roads of a sale', () => {
  it.each<[string, PaymentEvent[], string, string[]]>([
    [
      'cash: the amount typed, the order created',
      [opened, press('cash'), { type: 'cashAsked' }, { type: 'cashTyped', digits: '5000' }, { type: 'orderStarted', tender: 'cash' }, created('cash')],
      'done',
      ['takeTender', 'announceStart', 'announceComplete'],
    ],
    [
      'card: prepared, answered, ordered',
      [opened, press('card'), { type: 'cardStarted' }, { type: 'cardRequestEnded' }, { type: 'cardCancelRead', approved: true }, created('card')],
      'done',
      ['takeTender', 'announceStart', 'announceComplete'],
    ],
    [
      'card: cancel asked before the terminal is asked, nothing charged',
      [opened, press('card'), { type: 'cardStarted' }, { type: 'cancelPressed', ...free }, { type: 'cardRequestEnded' }, { type: 'cancelled' }],
      'choosing',
      ['takeTender', 'announceStart', 'announceCancel'],
    ],
    [
      'card: the terminal refused',
      [opened, press('card'), { type: 'cardStarted' }, { type: 'cardRequestEnded' }, { type: 'cardCancelRead', approved: false }, { type: 'failed', message: '거절' }],
      'failed',
      ['takeTender', 'announceStart', 'rememberCheckoutMessage', 'announceCancel', 'giveGiftBack'],
    ],
    [
      'voucher deducted, then cash',
      [opened, press('cash'), { type: 'redeemStarted' }, { type: 'cashAsked' }, { type: 'orderStarted', tender: 'cash' }, created('cash')],
      'done',
      ['takeTender', 'announceStart', 'announceComplete'],
    ],
    [
      'all paid by the voucher: the order without the terminal',
      [opened, press('easy'), { type: 'redeemStarted' }, { type: 'orderStarted', tender: 'easy' }, created('easy')],
      'done',
      ['takeTender', 'announceStart', 'announceComplete'],
    ],
    [
      'simple pay',
      [opened, press('easy'), { type: 'simplePayStarted' }, created('easy')],
      'done',
      ['takeTender', 'announceStart', 'announceComplete'],
    ],
    [
      'store prepaid with its balance and the printing setting',
      [opened, press('store_prepaid'), { type: 'storePrepaidStarted' }, prepaid({ kind: 'created', result: { success: true }, balanceBefore: 10000, balanceAfter: 5500 })],
      'done',
      ['takeTender', 'announceStart', 'announceComplete'],
    ],
    [
      "store prepaid refused: the member's account is gone",
      [opened, press('store_prepaid'), { type: 'storePrepaidStarted' }, prepaid({ kind: 'failed', message: '삭제된 고객', accountGone: true })],
      'failed',
      ['takeTender', 'announceStart', 'prepaidAccountGone', 'rememberCheckoutMessage', 'announceCancel', 'giveGiftBack'],
    ],
    [
      'split: the panel takes the sale and ends it with the order',
      [opened, press('mixed'), { type: 'splitStarted' }, created('mixed')],
      'done',
      ['takeTender', 'announceComplete'],
    ],
    [
      'split cancelled from its panel',
      [opened, press('mixed'), { type: 'splitStarted' }, { type: 'cancelPressed', ...free }],
      'choosing',
      ['takeTender', 'newGiftSession', 'giveGiftBack', 'announceCancel'],
    ],
    [
      'cash input left with the back arrow',
      [opened, press('cash'), { type: 'cashAsked' }, { type: 'cashTyped', digits: '1000' }, { type: 'cancelPressed', ...free }],
      'choosing',
      ['takeTender', 'newGiftSession', 'giveGiftBack', 'announceCancel'],
    ],
  ])('%s', (_name, events, screen, kinds) => {
    const { state, kinds: asked } = drive(events);
    expect(state.screen.kind).toBe(screen);
    expect(asked).toEqual(kinds);
  });

  it('keeps what the done screen and the receipt need', () => {
    const { state, effects } = drive([
      opened,
      press('store_prepaid'),
      { type: 'storePrepaidStarted' },
      { ...prepaid({ kind: 'created', result: { success: true, orderId: 'o-1', orderNumber: 'A-7' }, balanceBefore: 10000, balanceAfter: 5500 }), setAsideNotice: '오프라인 보관' },
    ]);
    expect(state.completed).toMatchObject({ tender: 'store_prepaid', setAsideNotice: '오프라인 보관', result: { orderNumber: 'A-7' } });
    expect(state.prepaidBalance).toEqual({ before: 10000, after: 5500 });
    expect(state.print.receipt).toBe(true);
    expect(effects.at(-1)).toEqual({ type: 'announceComplete', result: state.completed!.result, tender: 'store_prepaid' });
  });

  it('says on the done screen that a card approved after the cancel was asked for is a sale', () => {
    const events: PaymentEvent[] = [opened, press('card'), { type: 'cardStarted' }, { type: 'cancelPressed', ...free }];
    const asked = drive(events).state;
    expect(cardCancelWaiting(asked)).toBe(true);
    expect(asked.screen.kind).toBe('cardWaiting');
    const answered = drive([{ type: 'cardRequestEnded' }], asked).state;
    // The terminal has answered: the button is no longer waiting, but the card step still reads the request.
    expect(cardCancelWaiting(answered)).toBe(false);
    expect(answered.cardCancelAsked).toBe(true);
    const done = drive([{ type: 'cardCancelRead', approved: true }, created('card')], answered).state;
    expect(done.approvedAfterCancel).toBe(true);
    expect(done.cardCancelAsked).toBe(false);
    // A new card request forgets it.
    expect(drive([{ type: 'cardStarted' }], done).state.approvedAfterCancel).toBe(false);
  });
});

describe('a lost answer and a reload', () => {
  const answered = (tender: 'cash' | 'easy', result: Record<string, unknown>, cashReceiptIssued = false): PaymentEvent => ({
    type: 'orderAnswered',
    tender,
    result: result as { success: boolean },
    refusal: result.success || result.commitAmbiguous ? null : '품절된 메뉴가 있습니다.',
    cashReceiptIssued,
    receipts: [],
    setAsideNotice: null,
  });

  it.each<[string, PaymentEvent, string, PaymentEffect[]]>([
    ['cash created: the drawer opens', answered('cash', { success: true }), 'done', [{ type: 'openDrawer', withReceipt: false }]],
    ['voucher-paid order created: no drawer', answered('easy', { success: true }), 'done', []],
    ['cash refused', answered('cash', { success: false, error: 'X' }), 'failed', [{ type: 'rememberCheckoutMessage', text: '품절된 메뉴가 있습니다.' }]],
    [
      'cash refused after its cash receipt: the receipt is cancelled before anything is said',
      answered('cash', { success: false }, true),
      'creatingOrder',
      [{ type: 'undoCashReceipt', refusal: '품절된 메뉴가 있습니다.' }],
    ],
    ['the answer lost: the order may exist', answered('cash', { success: false, commitAmbiguous: true }, true), 'failed', [{ type: 'markOrderAmbiguous' }]],
  ])('%s', (_name, event, screen, first) => {
    const { state, effects } = drive([opened, { type: 'cashAsked' }, { type: 'orderStarted', tender: 'cash' }, event]);
    expect(state.screen.kind).toBe(screen);
    expect(effects.slice(1, 1 + first.length)).toEqual(first);
    expect(effects.some((effect) => effect.type === 'announceComplete')).toBe(screen === 'done');
    if (event.type === 'orderAnswered' && event.result.commitAmbiguous) expect(errorMessage(state.screen)).toBe(ORDER_SAVE_UNCONFIRMED);
  });

  it('an order whose saving is unconfirmed goes to headquarters, nothing compensated first', () => {
    const { state, effects } = drive([opened, press('cash'), { type: 'cashAsked' }, { type: 'orderStarted', tender: 'cash' }, { type: 'orderUnconfirmed', message: ORDER_SAVE_UNCONFIRMED }]);
    expect(errorMessage(state.screen)).toBe(ORDER_SAVE_UNCONFIRMED);
    expect(effects.slice(2)).toEqual([
      { type: 'markOrderAmbiguous' },
      { type: 'rememberCheckoutMessage', text: ORDER_SAVE_UNCONFIRMED },
      { type: 'announceCancel' },
      { type: 'giveGiftBack', reportIncomplete: true },
      { type: 'markUnconfirmed', code: 'ORDER_COMMIT_RESULT_AMBIGUOUS' },
    ]);
  });

  it.each<[string, PaymentEvent, PaymentEffect[]]>([
    [
      // The order that may exist carries the voucher's cash receipt: the mark comes before anything is given back.
      'a simple pay whose order answer was lost',
      { type: 'simplePayFailed', message: ORDER_SAVE_UNCONFIRMED, settled: false, ambiguous: true },
      [
        { type: 'markOrderAmbiguous' },
        { type: 'rememberCheckoutMessage', text: ORDER_SAVE_UNCONFIRMED },
        { type: 'announceCancel' },
        { type: 'giveGiftBack', reportIncomplete: true },
        { type: 'simplePayWarning' },
      ],
    ],
    [
      'a simple pay refused and cancelled at the terminal',
      { type: 'simplePayFailed', message: '품절 결제는 자동 취소했습니다.', settled: true, ambiguous: false },
      [{ type: 'rememberCheckoutMessage', text: '품절 결제는 자동 취소했습니다.' }, { type: 'announceCancel' }, { type: 'giveGiftBack', reportIncomplete: true }],
    ],
  ])('%s', (_name, event, effects) => {
    const { state, effects: asked } = drive([opened, press('easy'), { type: 'simplePayStarted' }, event]);
    expect(state.screen).toEqual({ kind: 'failed', message: (event as { message: string }).message });
    expect(asked.slice(2)).toEqual(effects);
  });

  it.each<[string, PaymentEvent, PaymentEffect[]]>([
    [
      'a split sale whose order may exist: marked ambiguous and handed to the recovery before anything is given back',
      { type: 'splitFailed', message: ORDER_SAVE_UNCONFIRMED, retry: false, ambiguous: true, recovery: 'SPLIT_PURCHASE_UNRESOLVED:ORDER_COMMIT_RESULT_AMBIGUOUS' },
      [{ type: 'markOrderAmbiguous' }, { type: 'enterRecovery', reason: 'SPLIT_PURCHASE_UNRESOLVED:ORDER_COMMIT_RESULT_AMBIGUOUS' }],
    ],
    [
      'a split sale held with a paid line: the recovery takes it',
      { type: 'splitFailed', message: '결제가 완료되지 않았습니다. 다시 결제해 주세요.', retry: false, ambiguous: false, recovery: 'SPLIT_PURCHASE_UNRESOLVED:TERMINAL_APPROVAL_RESULT_AMBIGUOUS' },
      [{ type: 'enterRecovery', reason: 'SPLIT_PURCHASE_UNRESOLVED:TERMINAL_APPROVAL_RESULT_AMBIGUOUS' }],
    ],
    ['a split sale given back whole', { type: 'splitFailed', message: '품절 결제는 자동 취소했습니다.', retry: true, ambiguous: false, recovery: null }, []],
  ])('%s', (_name, event, marks) => {
    const { state, effects } = drive([opened, press('mixed'), { type: 'splitStarted' }, event]);
    expect(state.screen.kind).toBe('failed');
    expect(effects.slice(1)).toEqual([
      ...marks,
      { type: 'rememberCheckoutMessage', text: (event as { message: string }).message },
      { type: 'announceCancel' },
      { type: 'giveGiftBack', reportIncomplete: true },
    ]);
  });

  it('a reload with a deferral due opens on the error step and takes no press until it has run', () => {
    const deferral = '결제가 완료되지 않았습니다. 다시 결제해 주세요.';
    const held = { blocked: null, deferral };
    const { state, effects } = drive([
      { type: 'opened', deferral },
      press('card', held),
      { type: 'cancelPressed', ...held },
      { type: 'closePressed', splitActive: false, ...held },
    ]);
    expect(state.screen).toEqual({ kind: 'recovering', message: deferral });
    expect(effects).toEqual([]);
    // The deferral ran and released the counter with nothing to say: a fresh sale.
    expect(drive([{ type: 'recoveryReset', message: null }], state).state.screen.kind).toBe('choosing');
    // Or with a message: the error step says it and the order screen is told again,
    // even after it heard of the failure that started the deferral.
    const failedFirst = drive([{ type: 'failed', message: '단말 응답 없음' }], state);
    expect(failedFirst.kinds.filter((kind) => kind === 'announceCancel')).toHaveLength(1);
    const told = drive([{ type: 'recoveryReset', message: '취소 완료' }], failedFirst.state);
    expect(errorMessage(told.state.screen)).toBe('취소 완료');
    expect(told.kinds.filter((kind) => kind === 'announceCancel')).toHaveLength(1);
  });

  it('a reload clears the sale but keeps the print options the cashier chose', () => {
    const used = drive([
      opened,
      { type: 'printSet', choice: { receipt: true, hideNames: true } },
      { type: 'cashReceiptSet', choice: { on: true, purpose: '01' } },
      { type: 'giftReceiptSet', choice: { on: true } },
      { type: 'cashTyped', digits: '900' },
      created('cash'),
    ]).state;
    const reopened = drive([opened], used).state;
    expect(reopened).toMatchObject({
      screen: { kind: 'choosing' },
      tender: null,
      cashText: '',
      completed: null,
      issuedReceipts: [],
      print: { receipt: false, hideNames: true, totalOnly: false },
      cashReceipt: { on: false, purpose: '01' },
      giftReceipt: { on: false },
    });
  });

  it('tells the order screen of a failed attempt once, and again after a retry', () => {
    const { kinds } = drive([opened, { type: 'failed', message: 'a' }, { type: 'failed', message: 'b' }, { type: 'retryPressed' }, { type: 'failed', message: 'c' }]);
    expect(kinds.filter((kind) => kind === 'announceCancel')).toHaveLength(2);
  });

  it.each<[string, PaymentFlowState['screen']['kind'], string]>([
    ['on the error step', 'failed', GIFT_UNDO_INCOMPLETE],
    ['once the dialog moved on', 'choosing', ''],
  ])('a voucher not given back is said %s', (_name, screen, said) => {
    const failed = drive([opened, { type: 'failed', message: '거절' }]).state;
    const from = screen === 'failed' ? failed : drive([{ type: 'retryPressed' }], failed).state;
    const { state } = drive([{ type: 'giftUndoIncomplete' }], from);
    expect(state.screen.kind).toBe(screen);
    expect(errorMessage(state.screen) ?? '').toBe(said);
  });
});

describe('presses', () => {
  it.each<[string, PaymentEvent, Partial<PaymentFlowState>, string[]]>([
    ['a tender while a step runs', press('card', { blocked: 'wait' }), { notice: WAIT_FOR_PREVIOUS }, ['tenderNotTaken']],
    ['a tender while the opening checks the journals', press('cash', { startupChecking: true }), { notice: WAIT_FOR_PREVIOUS }, ['tenderNotTaken']],
    ['a retry that asks the stamp question again', press('cash', { reask: true }), { tender: null }, ['reaskStamp']],
    ['a card outside the desktop program', press('card', { shell: false }), { screen: { kind: 'failed', message: SHELL_ONLY } }, ['rememberCheckoutMessage', 'announceCancel', 'giveGiftBack']],
    ['a tender taken', press('easy'), { tender: 'easy' }, ['takeTender']],
    ['a cancel while a step runs', { type: 'cancelPressed', blocked: 'wait', deferral: null }, { notice: 'wait', screen: { kind: 'creatingOrder' } }, []],
    ['close while a step runs', { type: 'closePressed', splitActive: false, blocked: 'wait', deferral: null }, { notice: 'wait' }, []],
    ['close while a split runs', { type: 'closePressed', splitActive: true, ...free }, {}, ['cancelSplit']],
    ['close', { type: 'closePressed', splitActive: false, ...free }, {}, ['giveGiftBack', 'close']],
  ])('%s', (_name, event, expected, kinds) => {
    const { state, kinds: asked } = drive([opened, { type: 'orderStarted' }, event]);
    expect(state).toMatchObject(expected);
    expect(asked).toEqual(kinds);
  });

  it('close on the done screen finishes the sale; close while the card waits asks for its cancel', () => {
    expect(drive([opened, created('cash'), { type: 'closePressed', splitActive: false, ...free }]).kinds).toEqual(['announceComplete', 'finishSale']);
    const { state, kinds } = drive([opened, { type: 'cardStarted' }, { type: 'closePressed', splitActive: false, ...free }]);
    expect(state.notice).toBe(WAIT_FOR_CARD_CANCEL);
    expect(cardCancelWaiting(state)).toBe(true);
    expect(kinds).toEqual(['announceStart']);
  });

  it.each<[string, PaymentEvent[], string, number]>([
    ['digits and the double zero', [{ type: 'cashTyped', digits: '5' }, { type: 'cashTyped', digits: '00' }, { type: 'cashTyped', digits: '0' }], '5000', -500],
    ['leading zeros are not typed', [{ type: 'cashTyped', digits: '0' }, { type: 'cashTyped', digits: '00' }], '', 0],
    ['quick amounts add up, capped', [{ type: 'cashAdded', amount: 50000 }, { type: 'cashAdded', amount: 99_999_999 }], '99999999', 4500 - 99_999_999],
    ['a typed entry keeps eight digits', [{ type: 'cashEdited', raw: '0012,345,6789' }], '12345678', 4500 - 12345678],
    ['erasing a digit, then too little', [{ type: 'cashSet', text: '4500' }, { type: 'cashErased' }], '450', 4050],
    ['the exact amount', [{ type: 'cashSet', text: '4500' }], '4500', 0],
  ])('cash keypad: %s', (_name, events, text, shortBy) => {
    const { state } = drive([opened, { type: 'cashAsked' }, ...events]);
    expect(state.cashText).toBe(text);
    expect(cashShortBy(state, 4500)).toBe(shortBy);
  });

  it.each<[PaymentFlowState['tender'], string, string]>([
    ['card', '카드 결제 진행 중', '단말기에 카드를 꽂거나 대주세요.'],
    ['easy', '간편결제 진행 중', 'QR코드를 스캔해주세요.'],
    ['store_prepaid', '결제 처리 중', '잠시만 기다려주세요.'],
    [null, '결제 처리 중', '잠시만 기다려주세요.'],
  ])('the waiting screen of %s reads %s', (tender, title, hint) => {
    expect([processingTitle(tender), processingHint(tender)]).toEqual([title, hint]);
  });

  it.each([
    ['choosing', false],
    ['redeeming', true],
    ['cashInput', false],
    ['cardWaiting', true],
    ['simplePay', true],
    ['storePrepaid', true],
    ['split', false],
    ['creatingOrder', true],
    ['done', false],
  ] as const)('the waiting screen is shown on %s: %s', (kind, shown) => {
    expect(isProcessing({ kind } as PaymentFlowState['screen'])).toBe(shown);
  });
});
