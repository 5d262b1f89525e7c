import { CANCELLATION_ALERT_MS } from './queueAlerts';
import { TEST_STORE, testAlerts, testOrder } from './queueTestkit';

describe('the alerts of the queue', () => {
  it('stops the sound of every app order that no longer waits to be accepted', () => {
    const { alerts, playing } = testAlerts();
    for (const id of ['A-1', 'A-2', 'A-3', 'A-4']) alerts.startAppOrderSound(id);
    alerts.stopSoundsNoLongerDue([
      testOrder('A-1', { channel: 'app' }),
      testOrder('A-2', { channel: 'app', dbStatus: 'accepted' }),
      testOrder('A-4', { channel: 'kiosk' }),
    ]);
    expect([...playing]).toEqual(['A-1']);
  });

  it.each([
    { name: 'a cancelled app order', order: testOrder('A-1', { channel: 'app' }), store: TEST_STORE, toast: true },
    { name: 'a kiosk order', order: testOrder('K-1'), store: TEST_STORE, toast: false },
    { name: 'an app order the database does not hold', order: testOrder('A-1', { channel: 'app', dbId: undefined }), store: TEST_STORE, toast: false },
    { name: 'an app order without a store', order: testOrder('A-1', { channel: 'app' }), store: null, toast: false },
  ])('toasts $name: $toast', ({ order, store, toast }) => {
    const { alerts } = testAlerts();
    const shown = alerts.cancellationToast(store, order, 1_000);
    expect(shown).toEqual(toast ? { kind: 'cancellation', id: `cancel:${TEST_STORE}:db-A-1`, orderId: 'A-1', channel: 'app', items: order.items, createdAt: 1_000 } : null);
  });

  it('toasts the cancellation of an order once a day', () => {
    const { alerts } = testAlerts();
    const order = testOrder('A-1', { channel: 'app' });
    const shown = [0, 1_000, CANCELLATION_ALERT_MS - 1, CANCELLATION_ALERT_MS].map((now) => alerts.cancellationToast(TEST_STORE, order, now) !== null);
    expect(shown).toEqual([true, false, false, true]);
  });
});
