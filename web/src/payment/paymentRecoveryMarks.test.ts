import {
  blocksRetry,
  DEFAULT_CHECKOUT_MESSAGE,
  FRESH_MARKS,
  marksTransition,
  mayDefer,
  ORDER_SAVE_UNCONFIRMED,
  recoveryMessage,
  type MarksEffect,
  type MarksEvent,
  type RecoveryMarks,
} from './paymentRecoveryMarks';

/** Runs the events from fresh marks: the marks at the end and every effect asked for. */
function run(events: MarksEvent[]): { marks: RecoveryMarks; effects: MarksEffect[] } {
  let marks = FRESH_MARKS;
  const effects: MarksEffect[] = [];
  for (const event of events) {
    const moved = marksTransition(marks, event);
    marks = moved.marks;
    effects.push(...moved.effects);
  }
  return { marks, effects };
}

const unconfirmed: MarksEvent = { type: 'outcomeUnconfirmed', detail: 'TERMINAL_CHECKOUT_TIMEOUT' };
const recovery = (kind: 'checkout' | 'startup' = 'checkout'): MarksEvent => ({ type: 'autoRecovery', reason: 'ORDER_FAILED', kind });

describe('the marks of a sale that may not be settled', () => {
  it.each<[string, MarksEvent[], Partial<RecoveryMarks>, MarksEffect[]]>([
    ['an unconfirmed outcome', [unconfirmed], { unconfirmed: true, detail: 'TERMINAL_CHECKOUT_TIMEOUT', checkoutMessage: DEFAULT_CHECKOUT_MESSAGE }, []],
    ['an unconfirmed order that may exist', [{ type: 'orderAmbiguous' }, unconfirmed], { ambiguous: true, checkoutMessage: ORDER_SAVE_UNCONFIRMED }, []],
    [
      'an unconfirmed order that may exist, after the generic message',
      [{ type: 'orderAmbiguous' }, { type: 'checkoutMessage', message: DEFAULT_CHECKOUT_MESSAGE }, unconfirmed],
      { checkoutMessage: ORDER_SAVE_UNCONFIRMED },
      [],
    ],
    ["an unconfirmed outcome after a flow's own message", [{ type: 'checkoutMessage', message: '카드 취소 실패' }, unconfirmed], { checkoutMessage: '카드 취소 실패' }, []],
    ['an automatic recovery', [recovery()], { recovery: DEFAULT_CHECKOUT_MESSAGE, checkoutMessage: DEFAULT_CHECKOUT_MESSAGE, detail: 'ORDER_FAILED' }, []],
    ["an automatic recovery after a flow's own message", [{ type: 'checkoutMessage', message: '주문 실패' }, recovery()], { recovery: '주문 실패', checkoutMessage: '주문 실패' }, []],
    ['a record found at opening', [recovery('startup')], { recovery: 'startup-recovery', checkoutMessage: null }, []],
    ['a recovery after the order committed', [{ type: 'orderCommitted' }, recovery()], { committed: true, recovery: null, detail: 'ORDER_FAILED' }, [{ type: 'archiveAfterCommit', reason: 'ORDER_FAILED' }]],
    ['a commit after a recovery', [recovery(), unconfirmed, { type: 'orderCommitted' }], { committed: true, recovery: null, unconfirmed: false }, []],
    ['a simple pay warning after a recovery', [recovery(), unconfirmed, { type: 'simplePayWarning', reason: 'SIMPLE_PAY' }], { recovery: null, unconfirmed: false, detail: 'SIMPLE_PAY' }, []],
    ['a deferral ended', [{ type: 'orderAmbiguous' }, recovery(), { type: 'deferralStarted' }, { type: 'fresh' }], FRESH_MARKS, []],
  ])('%s', (_name, events, marks, effects) => {
    const ran = run(events);
    expect(ran.marks).toMatchObject(marks);
    expect(ran.effects).toEqual(effects);
  });

  it.each<[string, MarksEvent[], boolean, boolean, boolean]>([
    ['fresh', [], false, false, false],
    ['unconfirmed', [unconfirmed], false, true, true],
    ['unconfirmed, a flow in flight', [unconfirmed], true, true, false],
    ['unconfirmed, the check at opening running', [unconfirmed, { type: 'startupCheck', running: true }], false, true, false],
    ['deferring', [recovery(), { type: 'deferralStarted' }], false, true, false],
    ['warned only', [unconfirmed, { type: 'simplePayWarning', reason: 'SIMPLE_PAY' }], false, false, false],
  ])('%s: a flow in flight %s, the retry blocked %s, the deferral may start %s', (_name, events, inFlight, blocked, defers) => {
    const { marks } = run(events);
    expect(blocksRetry(marks)).toBe(blocked);
    expect(mayDefer(marks, inFlight)).toBe(defers);
  });

  it('tells the cashier nothing of a recovery once the order committed', () => {
    expect(recoveryMessage(run([{ type: 'orderCommitted' }]).marks)).toBe('');
    expect(recoveryMessage(run([{ type: 'checkoutMessage', message: '주문 실패' }]).marks)).toBe('주문 실패');
  });
});
