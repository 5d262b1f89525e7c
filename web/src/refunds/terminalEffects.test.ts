import { readPaymentResult } from '../native/paymentResult';
import type { PaymentResult } from '../native/types';
import type { RefundJob } from './outbox';
import { EXACT_EVIDENCE_WINDOW_MS, lostCardCancellation, TerminalEffects } from './terminalEffects';
import { cardEffect, cashEffect, TEST_START, testJob, testJobs } from './reversalTestkit';

const approved = readPaymentResult({ success: true, approval_no: '90001111', transaction_id: 'T-9', transaction_date: '261217100005', raw_response: { RQ01: 'D4', RQ07: '6000', RQ06: '30001234' } });
const dispatchedAt = (seconds: number) => new Date(TEST_START - seconds * 1000).toISOString();

function terminalWorld(job: RefundJob, answer: () => Promise<PaymentResult>) {
  const world = testJobs([job]);
  const deps = {
    cancelPayment: vi.fn(answer),
    cancelCashReceipt: vi.fn(answer),
    requestIdentifierInput: vi.fn(async (_prompt: string, _seconds: number) => ({ success: true, identifier: '010-1234-5678', message: '', raw_response: null })),
    resendLastTransaction: vi.fn(async () => approved),
    now: () => TEST_START,
  };
  return { ...world, deps, terminal: new TerminalEffects(deps, world.jobs) };
}

describe('a lost card cancellation the terminal may still prove', () => {
  it.each([
    ['unknown, sent a minute ago', testJob({ effects: [cardEffect({ state: 'ambiguous', dispatchStartedAt: dispatchedAt(60) })] }), true],
    ['still dispatching', testJob({ effects: [cardEffect({ state: 'dispatching', dispatchStartedAt: dispatchedAt(60) })] }), true],
    ['sent past the window', testJob({ effects: [cardEffect({ state: 'ambiguous', dispatchStartedAt: dispatchedAt(EXACT_EVIDENCE_WINDOW_MS / 1000 + 1) })] }), false],
    ['refused', testJob({ effects: [cardEffect({ state: 'rejected', dispatchStartedAt: dispatchedAt(60) })] }), false],
    ['one of two effects', testJob({ effects: [cardEffect({ state: 'ambiguous', dispatchStartedAt: dispatchedAt(60) }), cashEffect()] }), false],
    ['a cash receipt', testJob({ effects: [cashEffect({ state: 'ambiguous', dispatchStartedAt: dispatchedAt(60) })] }), false],
  ])('%s', (_name, job, lost) => {
    expect(lostCardCancellation(job, TEST_START)).toBe(lost ? job.effects[0] : null);
  });

  it("takes the evidence from the terminal's memory and sends the job to the server", async () => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const job = testJob({ phase: 'manual_review', effects: [cardEffect({ state: 'ambiguous', dispatchStartedAt: dispatchedAt(60) })] });
    const { terminal, deps } = terminalWorld(job, async () => approved);
    expect(await terminal.recoverLostEvidence(job)).toMatchObject({ phase: 'server_pending', effects: [{ state: 'succeeded', evidence: { refundApprovalNo: '90001111' } }] });
    expect(deps.cancelPayment).not.toHaveBeenCalled();
  });
});

describe('each cancellation at the terminal', () => {
  it.each([
    ['approved', async () => approved, 'server_pending', { state: 'succeeded', attempts: 1 }, null, []],
    ['lost on the way', () => Promise.reject(new Error('bridge closed')), 'manual_review', { state: 'ambiguous', lastErrorCode: 'TERMINAL_TRANSPORT_AMBIGUOUS' }, '환불이 완료되지 않았습니다', []],
    ['not reached', async () => readPaymentResult({ success: false, error_code: 'EASYCARD_BUSY' }), 'server_prepared', { state: 'rejected', lastErrorCode: 'EASYCARD_BUSY' }, '단말과 연결하지 못해', []],
    ['approved without a number', async () => readPaymentResult({ success: true, approval_no: '' }), 'manual_review', { state: 'ambiguous', lastErrorCode: 'TERMINAL_SUCCESS_EVIDENCE_MISSING' }, '환불이 완료되지 않았습니다', []],
  ])('%s', async (_name, answer, phase, effect, error, evidence) => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const world = terminalWorld(testJob(), answer);
    const sent = await world.terminal.dispatch(testJob());
    expect('failure' in sent ? sent.failure.error : null).toEqual(error === null ? null : expect.stringContaining(error));
    expect((await world.outbox.listRefundJobs())[0]).toMatchObject({ phase, effects: [{ attempts: 1, ...effect }] });
    expect(world.evidence).toEqual(evidence);
  });

  it('journals a resend after an unknown outcome that the terminal refuses', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const job = testJob({ effects: [cardEffect({ state: 'rejected', uncertainBefore: true })] });
    const world = terminalWorld(job, async () => readPaymentResult({ success: false, error_code: 'X', raw_response: { SUC: '01' } }));
    await world.terminal.dispatch(job);
    expect(world.evidence).toEqual(['RESEND_REJECTED_AFTER_UNCERTAIN:X']);
  });

  it('sends no effect whose outcome is unknown, and nothing after it', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const job = testJob({ effects: [cardEffect({ state: 'ambiguous' }), cashEffect()] });
    const world = terminalWorld(job, async () => approved);
    expect(await world.terminal.dispatch(job)).toMatchObject({ failure: { recovery: { state: 'terminal_retryable' } } });
    expect(world.deps.cancelPayment).not.toHaveBeenCalled();
    expect(world.deps.cancelCashReceipt).not.toHaveBeenCalled();
    expect((await world.outbox.listRefundJobs())[0]).toMatchObject({ phase: 'manual_review', lastErrorCode: 'TERMINAL_DISPATCH_OUTCOME_UNKNOWN' });
  });

  it('takes each regular cash receipt identifier at the terminal before its cancellation, and stops on a refused entry', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const job = testJob({ effects: [cashEffect(), cashEffect({ id: 'cash:root:1' })] });
    const world = terminalWorld(job, async () => approved);
    world.deps.requestIdentifierInput.mockResolvedValueOnce({ success: true, identifier: '010-1234-5678', message: '', raw_response: null });
    world.deps.requestIdentifierInput.mockResolvedValueOnce({ success: true, identifier: '010-****-5678', message: '', raw_response: null });
    const sent = await world.terminal.dispatch(job);
    expect(sent).toMatchObject({ failure: { error: expect.stringContaining('마스킹되지 않은 원번호') } });
    expect(world.deps.requestIdentifierInput.mock.calls.map(([prompt]) => prompt)).toEqual(['현금영수증 취소 원번호를 입력해 주세요 (1/2)', '현금영수증 취소 원번호를 입력해 주세요 (2/2)']);
    expect(world.deps.cancelCashReceipt).toHaveBeenCalledTimes(1);
    expect(world.deps.cancelCashReceipt).toHaveBeenCalledWith(expect.objectContaining({ approvalNo: 'C-1' }), '01012345678');
    expect((await world.outbox.listRefundJobs())[0]!.effects.map((effect) => effect.state)).toEqual(['succeeded', 'prepared']);
  });
});
