import { flushPromises, useFakeClock, type FakeClock } from '../testkit/fakeClock';
import { installFakeBridge } from '../testkit/fakeBridge';
import { learnPagerNumber } from '../orders/pagerRegistry';
import { RECEIPT_DISPLAY_SETTINGS_KEY } from './printSettings';
import { createPrintQueue, enqueueReceipt, type PrintOutcome } from './printQueue';

/** How one print call answers: a text, a failure, after a while, or never. */
type Answer = { ok: string; afterMs?: number } | { fail: unknown; afterMs?: number } | 'never' | 'throw';

const OPEN_FAILED = '모든 프린터 출력 실패: COM1@57600: 프린터 연결 실패 (No such file or directory)';
const DISABLED = 'PRINTER_DISABLED: 프린터 비활성화 POS — 주방 빌지 출력 불가';

/** A queue on a scripted printer that records its calls and how many were outstanding at once. */
function queueOnFakePrinter(answers: Answer[] = []) {
  const calls: Array<{ type: string; data: unknown; at: number }> = [];
  const traces: Array<Record<string, unknown>> = [];
  const held: Array<{ resolve: (text: string) => void; reject: (error: unknown) => void }> = [];
  let outstanding = 0;
  let mostOutstanding = 0;
  const print = (type: string) => (data: unknown) => {
    calls.push({ type, data, at: Date.now() });
    const answer = answers.shift() ?? { ok: '출력 완료 (COM1@57600)' };
    if (answer === 'throw') throw new TypeError('record cannot be sent');
    outstanding += 1;
    mostOutstanding = Math.max(mostOutstanding, outstanding);
    const result = new Promise<string>((resolve, reject) => {
      held.push({ resolve, reject });
      if (answer === 'never') return;
      const settle = () => ('ok' in answer ? resolve(answer.ok) : reject(answer.fail));
      if (answer.afterMs) setTimeout(settle, answer.afterMs);
      else settle();
    });
    return result.finally(() => (outstanding -= 1));
  };
  const receiptFailures: string[] = [];
  const queue = createPrintQueue({
    printKitchenTicket: print('kitchen'),
    printReceipt: print('receipt'),
    trace: (record) => traces.push(record),
    receiptFailed: (reason) => receiptFailures.push(reason),
  });
  return { queue, calls, traces, held, answers, receiptFailures, mostOutstanding: () => mostOutstanding };
}

const ticket = (orderNumber: string, orderId: string | null = `order-${orderNumber}`) => ({
  order_number: orderNumber,
  order_id: orderId,
  items: [{ name: '[ICE] 아메리카노', qty: 1 }],
  ticket_title: '[ POS 주문 ]',
  order_type: '[포장]',
});

const decisions = (traces: Array<Record<string, unknown>>) =>
  traces.filter((trace) => trace.event === 'queue_enqueue').map((trace) => trace.decision);

let clock: FakeClock;
let warnings: string[];

beforeEach(() => {
  clock = useFakeClock();
  warnings = [];
  vi.spyOn(console, 'warn').mockImplementation((text: string) => void warnings.push(text));
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
});

describe('tries of one job', () => {
  it.each<[string, Answer[], PrintOutcome['status'], number, boolean, number]>([
    ['printed at once', [{ ok: '출력 완료 (COM1@57600)' }], 'printed', 1, true, 0],
    ['disabled printer: no retry, key free', [{ fail: DISABLED }], 'printer_disabled', 1, false, 0],
    ['partial failure: no retry, key marked', [{ fail: '부분 실패 일부 성공: COM1@57600, 실패: COM3@9600 (COM3@9600: 프린터 연결 실패)' }], 'failed', 1, true, 0],
    ['write failure: no retry, key marked', [{ fail: '모든 프린터 출력 실패: COM1@57600: write: Input/output error' }], 'failed', 1, true, 0],
    ['port never opens: three tries, 2.3 s of waits', [{ fail: OPEN_FAILED }, { fail: OPEN_FAILED }, { fail: OPEN_FAILED }], 'failed', 3, false, 2300],
    ['opens on the third try', [{ fail: OPEN_FAILED }, { fail: new Error('NOT_DESKTOP_SHELL') }, { ok: 'ok' }], 'printed', 3, true, 2300],
    ['no answer within 60 s: PRINT_TIMEOUT, no retry', ['never'], 'failed', 1, false, 60_000],
    ['a call that throws is a failed try', ['throw', 'throw', 'throw'], 'failed', 3, false, 2300],
  ])('%s', async (_, answers, status, attempts, marksKey, elapsedMs) => {
    const { queue, calls, traces } = queueOnFakePrinter(answers);
    const startedAt = Date.now();
    const outcome = queue.enqueueKitchenTicket(ticket('A12'));
    await clock.advance(60_000);
    await expect(outcome).resolves.toEqual({ status });
    expect(calls).toHaveLength(attempts);
    expect(calls.at(-1)!.at - startedAt).toBe(attempts === 1 ? 0 : elapsedMs);
    const result = traces.find((trace) => trace.event === 'queue_result')!;
    expect(result).toMatchObject({ status, attempts, paperLikelyOut: marksKey });
    expect('error' in result).toBe(status !== 'printed');
    if (status === 'failed') expect(warnings).toContain('[인쇄 큐] 주방:A12 최종 실패 — 수동 확인 필요');
    if (elapsedMs === 60_000) expect(result.error).toBe('PRINT_TIMEOUT');

    // An ordinary repeat is skipped only when paper likely came out.
    await queue.enqueueKitchenTicket(ticket('A12'));
    expect(decisions(traces).at(-1)).toBe(marksKey ? 'skipped_recent' : 'queued');
  });

  it('traces each decision and each result with the job', async () => {
    const { queue, traces } = queueOnFakePrinter([{ fail: OPEN_FAILED, afterMs: 100 }, { ok: 'ok', afterMs: 200 }]);
    const outcome = queue.enqueueKitchenTicket(ticket('B7'), { label: '주방:재출력' });
    await clock.advance(2000);
    await outcome;
    expect(traces).toEqual([
      { event: 'queue_enqueue', key: 'order-B7', orderNumber: 'B7', label: '주방:재출력', allowDuplicate: false, decision: 'queued', queued: 0, processing: false },
      { event: 'queue_result', key: 'order-B7', orderNumber: 'B7', label: '주방:재출력', allowDuplicate: false, status: 'printed', paperLikelyOut: true, attempts: 2, durationMs: 1100 },
    ]);
    expect(warnings).toEqual([`[인쇄 큐] 주방:재출력 시도 1/3 실패: ${OPEN_FAILED}`]);
  });
});

describe('kitchen de-duplication', () => {
  it('joins a waiting request for the same order, skips it for a minute after printing, and prints a duplicate on request', async () => {
    const { queue, calls, traces } = queueOnFakePrinter([{ ok: 'ok', afterMs: 500 }]);
    const first = queue.enqueueKitchenTicket(ticket('A12'));
    const second = queue.enqueueKitchenTicket(ticket('A12'));
    await clock.advance(500);
    expect(await Promise.all([first, second])).toEqual([{ status: 'printed' }, { status: 'printed' }]);
    expect(calls).toHaveLength(1);

    await clock.advance(30_000);
    await expect(queue.enqueueKitchenTicket(ticket('A12'))).resolves.toEqual({ status: 'printed' });
    expect(calls).toHaveLength(1);
    await expect(queue.enqueueKitchenTicket(ticket('A12'), { allowDuplicate: true })).resolves.toEqual({ status: 'printed' });
    expect(calls).toHaveLength(2);

    // A duplicate does not renew the minute of the first print.
    await clock.advance(30_001);
    await queue.enqueueKitchenTicket(ticket('A12'));
    expect(calls).toHaveLength(3);
    expect(decisions(traces)).toEqual(['queued', 'joined_pending', 'skipped_recent', 'queued', 'queued']);
  });

  it('keys a ticket with a blank order id by its order number, and lets a later ordinary request join a duplicate', async () => {
    const { queue, calls } = queueOnFakePrinter([{ ok: 'ok', afterMs: 100 }]);
    const duplicate = queue.enqueueKitchenTicket(ticket('C3', '  '), { allowDuplicate: true });
    const ordinary = queue.enqueueKitchenTicket({ ...ticket('C3', null), items: [] });
    await clock.advance(100);
    await Promise.all([duplicate, ordinary]);
    expect(calls).toHaveLength(1);
  });

  it('never takes tickets without an order for one another', async () => {
    const { queue, calls } = queueOnFakePrinter();
    await Promise.all([queue.enqueueKitchenTicket({ items: [] }), queue.enqueueKitchenTicket({ items: [] })]);
    await queue.enqueueKitchenTicket({ items: [] });
    expect(calls).toHaveLength(3);
  });
});

describe('one job at a time', () => {
  it('prints in the order asked with one command outstanding', async () => {
    const { queue, calls, mostOutstanding } = queueOnFakePrinter([
      { ok: 'ok', afterMs: 300 },
      { fail: OPEN_FAILED, afterMs: 300 },
      { ok: 'ok', afterMs: 300 },
      { ok: 'ok', afterMs: 300 },
    ]);
    const outcomes = Promise.all([
      queue.enqueueReceipt({ order_number: 'R1' }),
      queue.enqueueKitchenTicket(ticket('K1')),
      queue.enqueueReceipt({ order_number: 'R2' }),
    ]);
    await clock.advance(5000);
    expect(await outcomes).toEqual([true, { status: 'printed' }, true]);
    expect(calls.map((call) => call.type)).toEqual(['receipt', 'kitchen', 'kitchen', 'receipt']);
    expect(mostOutstanding()).toBe(1);
  });

  it('lets a slow job of three full tries finish without a watchdog reset', async () => {
    const slowFailure = { fail: OPEN_FAILED, afterMs: 59_000 };
    const { queue, calls, traces, mostOutstanding } = queueOnFakePrinter([slowFailure, slowFailure, slowFailure]);
    const slow = queue.enqueueKitchenTicket(ticket('S1'));
    await clock.advance(125_000);
    const next = queue.enqueueReceipt({ order_number: 'R9' });
    await clock.advance(60_000);
    await expect(slow).resolves.toEqual({ status: 'failed' });
    await expect(next).resolves.toBe(true);
    expect(calls.map((call) => call.type)).toEqual(['kitchen', 'kitchen', 'kitchen', 'receipt']);
    expect(mostOutstanding()).toBe(1);
    expect(traces.some((trace) => trace.event === 'queue_watchdog_reset')).toBe(false);
  });

  it('starts a new run after a stall, and the stalled run only delivers its own job', async () => {
    const { queue, calls, traces, held } = queueOnFakePrinter(['never', 'never']);
    const stalled = queue.enqueueKitchenTicket(ticket('W1'));
    await clock.advance(30_000);
    // The computer slept: the clock jumped, no timer ran.
    vi.setSystemTime(Date.now() + 91_000);
    const second = queue.enqueueReceipt({ order_number: 'W2' });
    await flushPromises();
    expect(traces.at(-1)).toEqual({ event: 'queue_watchdog_reset', pending: 1 });
    expect(warnings).toContain('[인쇄 큐] 워치독: 120000ms 동안 진행 없음 — 강제 복구 (대기 1건)');
    expect(calls.map((call) => call.type)).toEqual(['kitchen', 'receipt']);

    const third = queue.enqueueKitchenTicket(ticket('W3'));
    // The stalled try reaches its limit; its run gives W1's outcome and takes nothing more.
    await clock.advance(30_000);
    await expect(stalled).resolves.toEqual({ status: 'failed' });
    expect(calls).toHaveLength(2);
    const again = queue.enqueueKitchenTicket(ticket('W1'));
    expect(traces.filter((trace) => trace.event === 'queue_enqueue').at(-1)).toMatchObject({ processing: true });

    held[1]!.resolve('출력 완료 (COM1@57600)');
    await expect(second).resolves.toBe(true);
    await expect(third).resolves.toEqual({ status: 'printed' });
    await expect(again).resolves.toEqual({ status: 'printed' });
    expect(calls.map((call) => (call.data as { order_number: string }).order_number)).toEqual(['W1', 'W2', 'W3', 'W1']);
    await queue.enqueueKitchenTicket(ticket('W5'));
    expect(traces.filter((trace) => trace.event === 'queue_enqueue').at(-1)).toMatchObject({ processing: false });
  });

  it('does not try again a job whose run was replaced while it waited', async () => {
    const { queue, calls, traces } = queueOnFakePrinter([{ fail: OPEN_FAILED }, 'never']);
    const stalled = queue.enqueueKitchenTicket(ticket('V1'));
    await flushPromises();
    vi.setSystemTime(Date.now() + 121_000);
    const second = queue.enqueueKitchenTicket(ticket('V2'));
    await clock.advance(1000);
    await expect(stalled).resolves.toEqual({ status: 'failed' });
    expect(traces.find((trace) => trace.event === 'queue_result')).toMatchObject({ key: 'order-V1', attempts: 1 });
    expect(calls.map((call) => (call.data as { order_number: string }).order_number)).toEqual(['V1', 'V2']);
    await clock.advance(60_000);
    await expect(second).resolves.toEqual({ status: 'failed' });
  });
});

describe('records that cannot be read', () => {
  it.each<[string, unknown]>([
    ['null', null],
    ['a text', 'A12'],
    ['a list', [1, 2]],
    ['items that are no list', { order_number: 'X', items: 'none' }],
  ])('ends %s with an outcome and the final failure log', async (_, data) => {
    const reading = `invalid args \`data\` for command \`print_kitchen_ticket\`: unreadable`;
    const { queue } = queueOnFakePrinter(Array.from({ length: 6 }, () => ({ fail: reading })));
    const kitchen = queue.enqueueKitchenTicket(data);
    const receipt = queue.enqueueReceipt(data, { displayOverrides: { menuNameMode: 'masked', hideOptions: true } });
    await clock.advance(10_000);
    await expect(kitchen).resolves.toEqual({ status: 'failed' });
    await expect(receipt).resolves.toBe(false);
    expect(warnings.filter((line) => line.endsWith('최종 실패 — 수동 확인 필요'))).toHaveLength(2);
  });

  it('turns a failure without a text form into its text', async () => {
    const { queue, traces } = queueOnFakePrinter([{ fail: Object.create(null) }, { fail: null }, { fail: { code: 'X' } }]);
    const outcome = queue.enqueueKitchenTicket(ticket('Z1'));
    await clock.advance(5000);
    await expect(outcome).resolves.toEqual({ status: 'failed' });
    expect(traces.at(-1)).toMatchObject({ attempts: 3, error: '[object Object]' });
  });
});

describe('a receipt that does not print', () => {
  const NO_RECEIPT_TARGET = '영수증 출력 대상 프린터가 지정되지 않았습니다. 프린터 설정에서 출력할 프린터를 체크하세요.';
  it.each<[string, Answer[], string[]]>([
    ['no receipt printer', Array.from({ length: 3 }, () => ({ fail: NO_RECEIPT_TARGET })), [NO_RECEIPT_TARGET]],
    ['a printer that never answers', ['never'], ['프린터가 응답하지 않습니다. 전원과 케이블을 확인해 주세요.']],
    ['a second try that prints', [{ fail: OPEN_FAILED }, { ok: '출력 완료 (COM1@57600)' }], []],
  ])('is told to the screen once, with its reason: %s', async (_, answers, told) => {
    const { queue, receiptFailures } = queueOnFakePrinter(answers);
    const receipt = queue.enqueueReceipt({ order_number: 'A1', items: [] });
    await clock.advance(70_000);
    await expect(receipt).resolves.toBe(told.length === 0);
    expect(receiptFailures).toEqual(told);
  });

  it('is not told for a kitchen ticket (the queue screen says those)', async () => {
    const { queue, receiptFailures } = queueOnFakePrinter(Array.from({ length: 3 }, () => ({ fail: OPEN_FAILED })));
    const outcome = queue.enqueueKitchenTicket(ticket('K1'));
    await clock.advance(10_000);
    await expect(outcome).resolves.toEqual({ status: 'failed' });
    expect(receiptFailures).toEqual([]);
  });
});

describe('the page queue', () => {
  it('prints a receipt with the stored display settings and the pager number the registry knows', async () => {
    vi.useRealTimers();
    const bridge = installFakeBridge().answer('print_receipt', '출력 완료 (COM1@57600)').answer('append_print_trace', null);
    localStorage.setItem(RECEIPT_DISPLAY_SETTINGS_KEY, JSON.stringify({ menuNameMode: 'masked' }));
    learnPagerNumber('order-77', 7);
    const receipt = {
      order_number: '77',
      order_id: 'order-77',
      table_no: 'A3',
      items: [{ name: '(ICE) 아메리카노', qty: 1, price: 3000, unit_price: 3000, discount: 0, options: '샷 추가' }],
    };
    await expect(enqueueReceipt(receipt)).resolves.toBe(true);
    expect(bridge.callsOf('print_receipt')[0]!.data).toEqual({
      ...receipt,
      table_no: 'A3 / 진동벨 7번',
      items: [{ ...receipt.items[0], name: '(ICE) 아***' }],
    });
  });
});
