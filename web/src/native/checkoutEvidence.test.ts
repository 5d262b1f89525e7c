import { buildCheckoutEvent, checkoutEvidenceBindings, scheduleEvidenceFlush } from './checkoutEvidence';
import { installFakeBridge } from '../testkit/fakeBridge';
import { createFakeDb } from '../testkit/fakeDb';
import { useFakeClock } from '../testkit/fakeClock';
import { getPosDeviceId } from '../db/deviceId';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

describe('checkout evidence events', () => {
  it('cuts the terminal fields and takes ids from the arguments first', () => {
    useFakeClock('2025-03-14T01:02:03.456Z');
    const event = buildCheckoutEvent(
      'approved',
      4500,
      'credit',
      {
        approval_no: '9'.repeat(80),
        transaction_id: 't'.repeat(130),
        transaction_date: 'd'.repeat(40),
        checkout_attempt_id: 'attempt-from-result',
        checkout_store_id: 'store-from-result',
        checkout_client_order_id: 'client-from-result',
      },
      'attempt-given',
      'store-given',
      { orderId: 'order-given' },
    );
    expect(event).toEqual({
      event_id: expect.stringMatching(UUID),
      attempt_id: 'attempt-given',
      store_id: 'store-given',
      channel: 'pos',
      method: 'credit',
      amount: 4500,
      occurred_at: '2025-03-14T01:02:03.456Z',
      state: 'approved',
      approval_no: '9'.repeat(64),
      transaction_id: 't'.repeat(128),
      transaction_date: 'd'.repeat(32),
      client_order_id: 'client-from-result',
      order_id: 'order-given',
    });
  });

  it('falls back to the result, then the paired store, then a new attempt id, and leaves absent fields out', () => {
    localStorage.setItem('pos_store_id', 'stored-store');
    const fromResult = buildCheckoutEvent('timeout', 100, 'easy', { checkout_attempt_id: 'a1', checkout_store_id: 's1', approval_no: null });
    expect(fromResult).toMatchObject({ attempt_id: 'a1', store_id: 's1' });
    expect(fromResult).not.toHaveProperty('approval_no');
    const bare = buildCheckoutEvent('requested', 100, 'easy');
    expect(bare.attempt_id).toMatch(UUID);
    expect(bare.store_id).toBe('stored-store');
    localStorage.clear();
    expect(buildCheckoutEvent('requested', 100, 'easy').store_id).toBe('');
  });
});

describe('checkout evidence bindings', () => {
  it('has a native store only when the page was in the shell at load, bound to the incident commands', async () => {
    expect(checkoutEvidenceBindings(false, null).durableStore).toBeNull();
    const bridge = installFakeBridge()
      .answer('terminal_incident_put', null)
      .answer('terminal_incident_list', [])
      .answer('terminal_incident_acknowledge', null);
    const store = checkoutEvidenceBindings(true, null).durableStore!;
    const event = buildCheckoutEvent('approved', 1, 'credit', null, null, 's');
    await store.put(event);
    await store.list('s');
    await store.acknowledge([event.event_id]);
    expect(bridge.calls).toEqual([
      { command: 'terminal_incident_put', args: { event } },
      { command: 'terminal_incident_list', args: { storeId: 's' } },
      { command: 'terminal_incident_acknowledge', args: { eventIds: [event.event_id] } },
    ]);
  });

  it('reads the context from storage on every call', () => {
    const bindings = checkoutEvidenceBindings(false, null);
    expect(bindings.readContext()).toEqual({ storeId: null, deviceOrderToken: null });
    localStorage.setItem('pos_store_id', 's1');
    localStorage.setItem('pos_device_order_token', 'tok');
    expect(bindings.readContext()).toEqual({ storeId: 's1', deviceOrderToken: 'tok' });
    expect(bindings.keyPrefix).toBe('pos_hq_payment_event:');
  });

  it('reports a batch through the procedure once the session is there, with the abort signal, and raises its error', async () => {
    const db = createFakeDb().onRpc('report_terminal_checkout_events', { data: { success: true, accepted: ['e1'] }, error: null });
    const awaitSession = vi.fn(async () => undefined);
    const bindings = checkoutEvidenceBindings(false, db.client, awaitSession);
    const signal = new AbortController().signal;
    const events = [buildCheckoutEvent('approved', 1, 'credit', null, null, 's1')];
    await expect(bindings.send(events, { storeId: 's1', deviceOrderToken: 'tok' }, signal)).resolves.toEqual({ success: true, accepted: ['e1'] });
    expect(db.rpcCalls[0]).toEqual({
      name: 'report_terminal_checkout_events',
      args: { p_store_id: 's1', p_channel: 'pos', p_device_order_token: 'tok', p_device_id: getPosDeviceId(), p_events: events },
      signal,
    });
    expect(awaitSession).toHaveBeenCalledWith(signal);
    db.onRpc('report_terminal_checkout_events', { data: null, error: { code: '42501', message: 'denied' } });
    await expect(bindings.send(events, { storeId: 's1', deviceOrderToken: 'tok' }, signal)).rejects.toMatchObject({ code: '42501' });
    await expect(checkoutEvidenceBindings(false, null).send(events, { storeId: 's1', deviceOrderToken: 'tok' }, signal)).resolves.toBeNull();
  });

  it('flushes at once, on every online event and every 15 s, until stopped', async () => {
    const clock = useFakeClock();
    const flush = vi.fn().mockRejectedValueOnce(new Error('ignored')).mockResolvedValue(undefined);
    const stop = scheduleEvidenceFlush(flush);
    expect(flush).toHaveBeenCalledTimes(1);
    window.dispatchEvent(new Event('online'));
    expect(flush).toHaveBeenCalledTimes(2);
    await clock.advance(15_000);
    expect(flush).toHaveBeenCalledTimes(3);
    stop();
    window.dispatchEvent(new Event('online'));
    await clock.advance(30_000);
    expect(flush).toHaveBeenCalledTimes(3);
  });
});
