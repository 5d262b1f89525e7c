// The payment dialog as a list of states and the events that move between
// them. `advancePayment` is pure: it answers the next state and the effects to
// run (announcements to the order screen, the voucher given back, the recovery
// machine told, a step of the sale started); `paymentRunner` runs them. What a
// step learns from the terminal, the database or the journals comes back as an
// event, so every road of a sale can be read (and tested) here as a sequence.
import { GIFT_UNDO_INCOMPLETE } from '../giftVouchers/giftVoucherStep';
import type { CreateOrderResult } from '../ordering/checkout';
import { ORDER_SAVE_UNCONFIRMED } from './paymentRecovery';
import type { CashReceiptRecord, Tender } from './saleOrder';

/** How a store-prepaid sale ended (`storePrepaidPayment`). */
export type StorePrepaidOutcome =
  | { kind: 'created'; result: CreateOrderResult; balanceBefore: number; balanceAfter: number }
  | { kind: 'failed'; message: string; accountGone?: boolean }
  /**
   * Nobody can prove what happened: `recovery` is the reason the recovery
   * machine takes the sale with (the record, when one was begun, is held for
   * review); `ambiguous` when the order may exist.
   */
  | { kind: 'unresolved'; recovery: string; ambiguous?: true };

export const CASH_MAX = 99_999_999;
export const SHELL_ONLY = '카드·간편결제는 POS 본체(데스크톱 프로그램)에서만 사용할 수 있습니다.';
export const WAIT_FOR_PREVIOUS = '이전 결제 처리 결과를 확인하는 중입니다. 완료될 때까지 기다려 주세요.';
export const WAIT_FOR_CARD_CANCEL = '단말 승인 결과를 확인하고 취소하는 중입니다. 완료될 때까지 결제 화면을 유지해 주세요.';

/** Where the dialog is; each kind is one screen of the sale. */
export type PaymentScreen =
  /** The tender buttons (a split sale's panel is shown over them while it runs). */
  | { kind: 'choosing' }
  /** A voucher is deducted, or its cash receipt issued, before the chosen tender's step. */
  | { kind: 'redeeming' }
  | { kind: 'cashInput' }
  /** The card request, from the terminal's preparation to its answer. */
  | { kind: 'cardWaiting' }
  | { kind: 'simplePay' }
  | { kind: 'storePrepaid' }
  /** The split sale's panel has the sale. */
  | { kind: 'split' }
  /** The tender's answer is settled and the order asked for (or an answer without an order is undone). */
  | { kind: 'creatingOrder' }
  /** An earlier sale's outcome is being deferred to headquarters: nothing is charged until it has run. */
  | { kind: 'recovering'; message: string }
  | { kind: 'done' }
  | { kind: 'failed'; message: string };

export interface ReceiptChoice {
  on: boolean;
  /** '00' income deduction (a person), '01' expense proof (a business). */
  purpose: '00' | '01';
}

export interface CompletedSale {
  result: CreateOrderResult;
  tender: Tender;
  /** Said on the done screen when the order waits in the offline queue. */
  setAsideNotice: string | null;
}

export interface PaymentFlowState {
  screen: PaymentScreen;
  /** The tender of this attempt; the recovery machine records it, and it stays on the error step. */
  tender: Tender | null;
  /** The last "wait" or refusal said above the steps. */
  notice: string;
  cashText: string;
  cashReceipt: ReceiptChoice;
  giftReceipt: ReceiptChoice;
  print: { receipt: boolean; hideNames: boolean; totalOnly: boolean };
  /** The done screen's "new order" was pressed and the receipt is being printed. */
  finishing: boolean;
  completed: CompletedSale | null;
  /** The cash receipts the receipt lists. */
  issuedReceipts: CashReceiptRecord[];
  prepaidBalance: { before: number; after: number } | null;
  /** A card request is with the terminal (or being prepared): a cancel is asked for, not done. */
  cardPending: boolean;
  /** The operator asked to cancel the card request; the card step reads it once the terminal has answered. */
  cardCancelAsked: boolean;
  approvedAfterCancel: boolean;
  /** The order screen has been told this attempt was cancelled (it is told once per attempt). */
  cancelAnnounced: boolean;
}

/** What the dialog asks to have done; the runner does it. */
export type PaymentEffect =
  | { type: 'announceStart'; tender: Tender }
  | { type: 'announceCancel' }
  | { type: 'announceComplete'; result: CreateOrderResult; tender: Tender }
  /** The checkout message the recovery shows; null clears it (a retry starts without one). */
  | { type: 'rememberCheckoutMessage'; text: string | null }
  /** The voucher deduction and its receipt go back; `reportIncomplete` says so when they could not. */
  | { type: 'giveGiftBack'; reportIncomplete: boolean }
  | { type: 'newGiftSession' }
  | { type: 'markOrderAmbiguous' }
  | { type: 'markUnconfirmed'; code: string }
  /** The sale goes to the automatic recovery with the reason. */
  | { type: 'enterRecovery'; reason: string }
  /** A single simple pay that may stand unsettled: headquarters gets the evidence, the counter is not blocked. */
  | { type: 'simplePayWarning' }
  /** The member's prepaid account is gone: the order screen unlinks the customer. */
  | { type: 'prepaidAccountGone'; userId: string }
  /** The cash is in: the drawer opens (`withReceipt` names the log line of a failure). */
  | { type: 'openDrawer'; withReceipt: boolean }
  /** The order was refused after a cash receipt was issued: the receipt is cancelled before the failure is said. */
  | { type: 'undoCashReceipt'; refusal: string }
  | { type: 'tenderNotTaken' }
  | { type: 'reaskStamp' }
  | { type: 'takeTender'; tender: Tender }
  | { type: 'finishSale' }
  | { type: 'cancelSplit' }
  | { type: 'close' };

/** What the dialog knows about its surroundings when a button is pressed. */
export interface PressFacts {
  /** The text to show while a step waits on the terminal, the database or the voucher; null when none does. */
  blocked: string | null;
  /** The checkout message while a deferral is due; null when none is. */
  deferral: string | null;
}

export type PaymentEvent =
  /** The dialog opens; a deferral still due keeps it on the error step. */
  | { type: 'opened'; deferral: string | null }
  | ({ type: 'tenderPressed'; tender: Tender; startupChecking: boolean; reask: boolean; shell: boolean } & PressFacts)
  | { type: 'redeemStarted' }
  | { type: 'cashAsked' }
  | { type: 'cardStarted' }
  | { type: 'cardRequestEnded' }
  /** The card step read the operator's cancel request after the terminal answered. */
  | { type: 'cardCancelRead'; approved: boolean }
  | { type: 'simplePayStarted' }
  /**
   * The single simple pay's approval became no order: `settled` false when it
   * may stand uncancelled, `ambiguous` when the order may exist.
   */
  | { type: 'simplePayFailed'; message: string; settled: boolean; ambiguous: boolean }
  | { type: 'storePrepaidStarted' }
  | { type: 'splitStarted' }
  /**
   * The split sale ended without an order: `retry` false when money may still
   * be out (the outcome goes to headquarters), `ambiguous` when the order may
   * exist, `recovery` the reason the automatic recovery takes it with.
   */
  | { type: 'splitFailed'; message: string; retry: boolean; ambiguous: boolean; recovery: string | null }
  | { type: 'orderStarted'; tender?: Tender }
  | { type: 'orderCreated'; result: CreateOrderResult; tender: Tender; receipts: CashReceiptRecord[]; setAsideNotice: string | null }
  /**
   * The database's answer to a cash order or one the voucher paid whole:
   * `refusal` is the text of a refusal, `cashReceiptIssued` says a cash receipt
   * was issued for it.
   */
  | {
      type: 'orderAnswered';
      tender: Tender;
      result: CreateOrderResult;
      refusal: string | null;
      cashReceiptIssued: boolean;
      receipts: CashReceiptRecord[];
      setAsideNotice: string | null;
    }
  /** The store prepaid step's end: the order with the balance before and after, or the failure (an unresolved one goes to the recovery). */
  | {
      type: 'prepaidAnswered';
      outcome: Exclude<StorePrepaidOutcome, { kind: 'unresolved' }>;
      userId: string;
      /** The prepaid printing setting: the receipt is offered ticked. */
      autoPrint: boolean;
      receipts: CashReceiptRecord[];
      setAsideNotice: string | null;
    }
  /** The sale failed: the order screen is told, the voucher given back. */
  | { type: 'failed'; message: string }
  /** The order may or may not exist: nothing is compensated, the sale goes to headquarters. */
  | { type: 'orderUnconfirmed'; message: string }
  | { type: 'giftUndoIncomplete' }
  /** Back to the tender choice after a cancel the operator asked for (the terminal charged nothing). */
  | { type: 'cancelled' }
  /** The recovery machine settled the sale and released the counter. */
  | { type: 'recoveryReset'; message: string | null }
  | { type: 'notice'; text: string }
  | ({ type: 'cancelPressed' } & PressFacts)
  | ({ type: 'closePressed'; splitActive: boolean } & PressFacts)
  | { type: 'retryPressed' }
  | { type: 'finishStarted' }
  | { type: 'finishEnded' }
  | { type: 'cashTyped'; digits: string }
  | { type: 'cashAdded'; amount: number }
  | { type: 'cashSet'; text: string }
  | { type: 'cashEdited'; raw: string }
  | { type: 'cashErased' }
  | { type: 'cashReceiptSet'; choice: Partial<ReceiptChoice> }
  | { type: 'giftReceiptSet'; choice: Partial<ReceiptChoice> }
  | { type: 'printSet'; choice: Partial<PaymentFlowState['print']> };

export interface PaymentStep {
  state: PaymentFlowState;
  effects: PaymentEffect[];
}

/** The state of a dialog that has not been opened yet. */
export function initialPaymentFlow(): PaymentFlowState {
  return {
    screen: { kind: 'choosing' },
    tender: null,
    notice: '',
    cashText: '',
    cashReceipt: { on: false, purpose: '00' },
    giftReceipt: { on: false, purpose: '00' },
    print: { receipt: false, hideNames: false, totalOnly: false },
    finishing: false,
    completed: null,
    issuedReceipts: [],
    prepaidBalance: null,
    cardPending: false,
    cardCancelAsked: false,
    approvedAfterCancel: false,
    cancelAnnounced: false,
  };
}

/** The amount the cashier has typed as received (0 while nothing is typed). */
export function cashReceived(state: PaymentFlowState): number {
  return state.cashText === '' ? 0 : Number(state.cashText);
}

/** What is still missing from the cash received (negative: the change); 0 while nothing is typed. */
export function cashShortBy(state: PaymentFlowState, total: number): number {
  return state.cashText === '' ? 0 : total - cashReceived(state);
}

/** True while one of the waiting screens (the spinner with its cancel button) is shown. */
export function isProcessing(screen: PaymentScreen): boolean {
  return ['redeeming', 'cardWaiting', 'simplePay', 'storePrepaid', 'creatingOrder'].includes(screen.kind);
}

/** The waiting screen's title for the tender under way. */
export function processingTitle(tender: Tender | null): string {
  return tender === 'card' ? '카드 결제 진행 중' : tender === 'easy' ? '간편결제 진행 중' : '결제 처리 중';
}

/** The line under the waiting screen's title: what the customer does at the terminal. */
export function processingHint(tender: Tender | null): string {
  return tender === 'card' ? '단말기에 카드를 꽂거나 대주세요.' : tender === 'easy' ? 'QR코드를 스캔해주세요.' : '잠시만 기다려주세요.';
}

/** True while a cancel the operator asked for waits on the terminal's answer. */
export function cardCancelWaiting(state: PaymentFlowState): boolean {
  return state.cardPending && state.cardCancelAsked;
}

/** The message of the error step, or null when the dialog is not on it. */
export function errorMessage(screen: PaymentScreen): string | null {
  return screen.kind === 'failed' || screen.kind === 'recovering' ? screen.message : null;
}

const stay = (state: PaymentFlowState, effects: PaymentEffect[] = []): PaymentStep => ({ state, effects });

function fail(state: PaymentFlowState, message: string, before: PaymentEffect[] = []): PaymentStep {
  const effects: PaymentEffect[] = [...before, { type: 'rememberCheckoutMessage', text: message }];
  if (!state.cancelAnnounced) effects.push({ type: 'announceCancel' });
  effects.push({ type: 'giveGiftBack', reportIncomplete: true });
  return { state: { ...state, screen: { kind: 'failed', message }, cancelAnnounced: true }, effects };
}

/** A press refused while a step runs or a deferral is due; null when the press is taken. */
function refusedPress(state: PaymentFlowState, facts: PressFacts): PaymentStep | null {
  if (facts.blocked) return stay({ ...state, notice: facts.blocked });
  if (facts.deferral !== null) return stay({ ...state, screen: { kind: 'recovering', message: facts.deferral } });
  return null;
}

const typedCash = (current: string, digits: string) =>
  String(Math.min(CASH_MAX, Number(`${current}${digits}`.replace(/^0+/, '') || '0'))).replace(/^0$/, '');

/** The next state of the dialog and the effects to run, for one event. */
export function advancePayment(state: PaymentFlowState, event: PaymentEvent): PaymentStep {
  switch (event.type) {
    case 'opened': {
      // A new opening is a new sale; the print options the cashier chose last stay.
      const fresh: PaymentFlowState = {
        ...state,
        cashText: '',
        completed: null,
        print: { ...state.print, receipt: false },
        cashReceipt: { ...state.cashReceipt, on: false },
        giftReceipt: { ...state.giftReceipt, on: false },
        issuedReceipts: [],
      };
      if (event.deferral !== null) return stay({ ...fresh, screen: { kind: 'recovering', message: event.deferral } });
      return stay({ ...fresh, cancelAnnounced: false, screen: { kind: 'choosing' }, tender: null });
    }
    case 'tenderPressed': {
      if (event.blocked || event.startupChecking) return stay({ ...state, notice: WAIT_FOR_PREVIOUS }, [{ type: 'tenderNotTaken' }]);
      const refused = refusedPress(state, { blocked: null, deferral: event.deferral });
      if (refused) return refused;
      if (event.reask) return stay(state, [{ type: 'reaskStamp' }]);
      if ((event.tender === 'card' || event.tender === 'easy') && !event.shell) return fail(state, SHELL_ONLY);
      return stay({ ...state, tender: event.tender }, [{ type: 'takeTender', tender: event.tender }]);
    }
    case 'redeemStarted':
      return stay({ ...state, screen: { kind: 'redeeming' } });
    case 'cashAsked':
      return stay({ ...state, screen: { kind: 'cashInput' } });
    case 'cardStarted':
      return stay({ ...state, screen: { kind: 'cardWaiting' }, cardPending: true, cardCancelAsked: false, approvedAfterCancel: false }, [
        { type: 'announceStart', tender: 'card' },
      ]);
    case 'cardRequestEnded':
      return stay({ ...state, cardPending: false, screen: state.screen.kind === 'cardWaiting' ? { kind: 'creatingOrder' } : state.screen });
    case 'cardCancelRead':
      return stay({ ...state, cardCancelAsked: false, approvedAfterCancel: state.approvedAfterCancel || (event.approved && state.cardCancelAsked) });
    case 'simplePayStarted':
      return stay({ ...state, screen: { kind: 'simplePay' } }, [{ type: 'announceStart', tender: 'easy' }]);
    case 'simplePayFailed': {
      // An order that may exist carries the voucher and its cash receipt: the attempt is marked
      // ambiguous before the failure gives back what the sale did.
      const step = fail(state, event.message, event.ambiguous ? [{ type: 'markOrderAmbiguous' }] : []);
      return event.settled ? step : { ...step, effects: [...step.effects, { type: 'simplePayWarning' }] };
    }
    case 'storePrepaidStarted':
      return stay({ ...state, screen: { kind: 'storePrepaid' } }, [{ type: 'announceStart', tender: 'store_prepaid' }]);
    case 'splitStarted':
      return stay({ ...state, screen: { kind: 'split' } });
    case 'splitFailed': {
      // Marked before the failure gives back what the sale did: an unsettled sale keeps it for the deferral.
      const marks: PaymentEffect[] = [
        ...(event.ambiguous ? [{ type: 'markOrderAmbiguous' } as const] : []),
        ...(event.recovery !== null
          ? [{ type: 'enterRecovery', reason: event.recovery } as const]
          : event.retry
            ? []
            : [{ type: 'markUnconfirmed', code: 'SPLIT_PURCHASE_UNRESOLVED' } as const]),
      ];
      return fail(state, event.message, marks);
    }
    case 'orderStarted':
      return stay({ ...state, screen: { kind: 'creatingOrder' } }, event.tender ? [{ type: 'announceStart', tender: event.tender }] : []);
    case 'orderCreated': {
      const completed = { result: event.result, tender: event.tender, setAsideNotice: event.setAsideNotice };
      const issuedReceipts = event.receipts.length ? [...event.receipts] : state.issuedReceipts;
      return stay({ ...state, screen: { kind: 'done' }, completed, issuedReceipts }, [
        { type: 'announceComplete', result: event.result, tender: event.tender },
      ]);
    }
    case 'orderAnswered': {
      const { result, tender } = event;
      if (result.success) {
        const created = advancePayment(state, { type: 'orderCreated', result, tender, receipts: event.receipts, setAsideNotice: event.setAsideNotice });
        const drawer: PaymentEffect[] = tender === 'cash' ? [{ type: 'openDrawer', withReceipt: event.cashReceiptIssued }] : [];
        return { state: created.state, effects: [...drawer, ...created.effects] };
      }
      if (result.commitAmbiguous) return advancePayment(state, { type: 'orderUnconfirmed', message: ORDER_SAVE_UNCONFIRMED });
      const refusal = event.refusal ?? '';
      if (event.cashReceiptIssued) return stay(state, [{ type: 'undoCashReceipt', refusal }]);
      return fail(state, refusal);
    }
    case 'prepaidAnswered': {
      const { outcome } = event;
      if (outcome.kind === 'failed') {
        const gone: PaymentEffect[] = outcome.accountGone ? [{ type: 'prepaidAccountGone', userId: event.userId }] : [];
        return fail(state, outcome.message, gone);
      }
      const settled: PaymentFlowState = {
        ...state,
        prepaidBalance: { before: outcome.balanceBefore, after: outcome.balanceAfter },
        print: { ...state.print, receipt: event.autoPrint },
      };
      return advancePayment(settled, { type: 'orderCreated', result: outcome.result, tender: 'store_prepaid', receipts: event.receipts, setAsideNotice: event.setAsideNotice });
    }
    case 'failed':
      return fail(state, event.message);
    case 'orderUnconfirmed': {
      const step = fail(state, event.message, [{ type: 'markOrderAmbiguous' }]);
      return { ...step, effects: [...step.effects, { type: 'markUnconfirmed', code: 'ORDER_COMMIT_RESULT_AMBIGUOUS' }] };
    }
    case 'giftUndoIncomplete':
      // Said on the error step; every later way onto it brings its own message.
      if (state.screen.kind !== 'failed' && state.screen.kind !== 'recovering') return stay(state);
      return stay({ ...state, screen: { ...state.screen, message: GIFT_UNDO_INCOMPLETE } });
    case 'cancelled':
      return stay({ ...state, screen: { kind: 'choosing' }, tender: null }, [{ type: 'announceCancel' }]);
    case 'recoveryReset':
      // The deferral ends the attempt it settled: the order screen is told again, whatever it heard before.
      if (event.message) return fail({ ...state, cancelAnnounced: false }, event.message);
      return stay({ ...state, screen: { kind: 'choosing' }, tender: null });
    case 'notice':
      return stay({ ...state, notice: event.text });
    case 'cancelPressed': {
      // Before the terminal is asked the card step stops the sale; after, the terminal decides.
      if (state.cardPending) return stay({ ...state, cardCancelAsked: true });
      const refused = refusedPress(state, event);
      if (refused) return refused;
      return stay({ ...state, screen: { kind: 'choosing' }, tender: null, cashText: '' }, [
        { type: 'newGiftSession' },
        { type: 'giveGiftBack', reportIncomplete: false },
        { type: 'announceCancel' },
      ]);
    }
    case 'closePressed': {
      if (state.screen.kind === 'done') return stay(state, [{ type: 'finishSale' }]);
      if (state.cardPending) {
        const asked = advancePayment(state, { type: 'cancelPressed', blocked: null, deferral: null });
        return stay({ ...asked.state, notice: WAIT_FOR_CARD_CANCEL }, asked.effects);
      }
      const refused = refusedPress(state, event);
      if (refused) return refused;
      if (event.splitActive) return stay(state, [{ type: 'cancelSplit' }]);
      return stay(state, [{ type: 'giveGiftBack', reportIncomplete: false }, { type: 'close' }]);
    }
    case 'retryPressed':
      return stay({ ...state, screen: { kind: 'choosing' }, cancelAnnounced: false }, [{ type: 'rememberCheckoutMessage', text: null }]);
    case 'finishStarted':
      return stay({ ...state, finishing: true });
    case 'finishEnded':
      return stay({ ...state, finishing: false });
    case 'cashTyped':
      return stay({ ...state, cashText: typedCash(state.cashText, event.digits) });
    case 'cashAdded':
      return stay({ ...state, cashText: String(Math.min(CASH_MAX, cashReceived(state) + event.amount)) });
    case 'cashSet':
      return stay({ ...state, cashText: event.text });
    case 'cashEdited':
      return stay({ ...state, cashText: event.raw.replace(/\D/g, '').replace(/^0+/, '').slice(0, 8) });
    case 'cashErased':
      return stay({ ...state, cashText: state.cashText.slice(0, -1) });
    case 'cashReceiptSet':
      return stay({ ...state, cashReceipt: { ...state.cashReceipt, ...event.choice } });
    case 'giftReceiptSet':
      return stay({ ...state, giftReceipt: { ...state.giftReceipt, ...event.choice } });
    case 'printSet':
      return stay({ ...state, print: { ...state.print, ...event.choice } });
  }
}
