import { edgeFailureDetail, serverCallBody } from './reversalCalls';
import { cashEffect, succeededEffect, TEST_ORDER, testCalls, testContext, testJob } from './reversalTestkit';

describe('the refund service request', () => {
  const plan = [expect.objectContaining({ effectId: 'd4:root', sourceApprovalNo: '30001234', amount: 6000 })];
  const done = testJob({ phase: 'server_pending', effects: [succeededEffect({ evidence: { refundApprovalNo: '9001', refundTransactionId: 'T-9', refundTransactionDate: '261217100005' } })] });

  it.each([
    ['prepare carries the plan', testJob(), 'prepare' as const, { originPlan: plan }, ['originEffects', 'preCancelledAtOrigin']],
    [
      'finalize carries each effect with its evidence',
      done,
      'finalize' as const,
      {
        originEffects: [expect.objectContaining({ effectId: 'd4:root', refundApprovalNo: '9001', refundTransactionId: 'T-9' })],
        preCancelledAtOrigin: true,
        originRefundApprovalNo: '9001',
        originRefundTransactionDate: '261217100005',
      },
      ['originPlan'],
    ],
    ['finalize of a reversal without terminal effects', testJob({ phase: 'server_pending', effects: [] }), 'finalize' as const, { originEffects: [], preCancelledAtOrigin: false }, ['originPlan']],
    ['abandon carries neither', testJob(), 'abandon' as const, {}, ['originPlan', 'originEffects']],
  ])('%s', (_name, job, phase, fields, absent) => {
    const body = serverCallBody(job, phase, testContext);
    expect(body).toMatchObject({ orderId: TEST_ORDER, mode: 'refund', phase, operationId: job.operationId, requestFingerprint: job.requestFingerprint, operatorToken: 'op', deviceType: 'pos', ...fields });
    for (const key of absent) expect(body).not.toHaveProperty(key);
  });

  it('refuses to finalize an effect that has not succeeded', () => {
    expect(() => serverCallBody(testJob({ effects: [succeededEffect(), cashEffect()] }), 'finalize', testContext)).toThrow('REFUND_RECOVERY_EFFECT_NOT_SUCCEEDED');
  });
});

describe("the code of the refund service's failure", () => {
  const response = (body: string) => new Response(body, { status: 409 });

  it.each([
    ['an unreachable function', { name: 'FunctionsFetchError', message: 'offline' }, 'REVERSAL_EDGE_TRANSPORT_UNAVAILABLE'],
    ['a reply with code and message', { name: 'FunctionsHttpError', context: response('{"error":"FORBIDDEN","message":"no right"}') }, 'FORBIDDEN: no right'],
    ['a reply in plain words', { name: 'FunctionsHttpError', context: response('busy') }, 'busy'],
    ['an empty reply', { name: 'FunctionsHttpError', context: response('') }, 'REVERSAL_EDGE_TRANSPORT_UNAVAILABLE'],
    ['a context with a JSON body', { context: { body: '{"error":"ORDER_ALREADY_REFUNDED"}' } }, 'ORDER_ALREADY_REFUNDED'],
    ['a context with a record body', { context: { body: { message: 'later' } } }, 'later'],
    ['a context in words', { context: 'PAYLOAD_CONFLICT' }, 'PAYLOAD_CONFLICT'],
    ['no context', new Error('x'), 'REVERSAL_EDGE_TRANSPORT_UNAVAILABLE'],
  ])('%s', async (_name, error, code) => {
    expect(await edgeFailureDetail(error)).toBe(code);
  });
});

describe('the calls', () => {
  it('sends nothing to the service without a database session, and answers a thrown call as unreachable', async () => {
    const { calls, deps } = testCalls();
    deps.ensureSession.mockRejectedValueOnce(new Error('no session'));
    expect(await calls.server(testJob(), 'prepare')).toEqual({ answer: {}, detail: 'POS_AUTH_SESSION_UNAVAILABLE' });
    expect(deps.invokeFunction).not.toHaveBeenCalled();
    deps.invokeFunction.mockRejectedValueOnce(new Error('socket closed'));
    expect(await calls.server(testJob(), 'prepare')).toEqual({ answer: {}, detail: 'REVERSAL_EDGE_TRANSPORT_UNAVAILABLE' });
  });

  it.each([
    ['a database id is taken as it is', TEST_ORDER, null, TEST_ORDER, false],
    ['a number is looked up', 'A-7', { id: TEST_ORDER }, TEST_ORDER, true],
    ['a number the server does not know', 'A-8', null, null, true],
    ['a number answered without an id', 'A-9', { id: 'A-9' }, null, true],
  ])('the order to reverse: %s', async (_name, asked, row, found, looked) => {
    const { calls, deps } = testCalls({}, async () => ({ data: row, error: null }));
    expect(await calls.orderIdOf(asked, testContext.storeId!)).toBe(found);
    expect(deps.rpc).toHaveBeenCalledTimes(looked ? 1 : 0);
  });
});
