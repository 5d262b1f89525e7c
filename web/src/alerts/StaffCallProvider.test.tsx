import { supabase } from '../db/client';
import type { LanBusEnvelope } from '../lanBus/envelope';
import type { ChangePayload } from '../realtime/RealtimeBroker';
import { fakeOf } from '../testkit/fakeDb';
import { act } from 'react';
import { render, settle } from '../testkit/render';
import { StaffCallProvider, useStaffCall, type StaffCallValue } from './StaffCallProvider';
import { getPosDeviceId } from '../db/deviceId';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const world = vi.hoisted(() => ({
  lan: new Map<string, (message: unknown) => void>(),
  sent: [] as Array<[string, unknown]>,
  changes: new Map<string, (change: unknown) => void>(),
  chime: vi.fn(async () => true),
}));

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());
vi.mock('../db/posSession', () => ({ awaitPosSession: async () => undefined }));
vi.mock('./orderSounds', () => ({ playChime: world.chime }));
vi.mock('../lanBus/pageBus', () => ({
  getLanBus: () => ({
    subscribe: (type: string, handler: (message: unknown) => void) => {
      world.lan.set(type, handler);
      return () => undefined;
    },
    send: (type: string, payload: unknown) => world.sent.push([type, payload]),
  }),
}));
vi.mock('../orders/OrderQueueProvider', () => ({ useOrderQueue: () => ({ storeId: STORE, initializeNotificationAudio: async () => true }) }));
vi.mock('../store/StoreConnectionProvider', () => ({ useStoreConnection: () => ({ deviceOrderToken: 'dot' }) }));
vi.mock('../realtime/RealtimeBrokerProvider', () => {
  const broker = {
    onPostgresChange: (config: { table: string; event: string }, handler: (change: unknown) => void) => {
      world.changes.set(`${config.table}:${config.event}`, handler);
      return () => undefined;
    },
    onReconnect: () => () => undefined,
  };
  return { useRealtimeBroker: () => broker };
});

const db = fakeOf(supabase);
const CALL = { id: 'call-1', created_at: '2025-03-14T03:00:00Z', status: 'pending' };

async function withHolder(): Promise<{ current: () => StaffCallValue }> {
  const seen: { value?: StaffCallValue } = {};
  function Probe() {
    seen.value = useStaffCall();
    return null;
  }
  await render(
    <StaffCallProvider>
      <Probe />
    </StaffCallProvider>,
  );
  await settle();
  return { current: () => seen.value! };
}

const lanMessage = (type: string, payload: unknown) =>
  act(async () => world.lan.get(type)!({ eventId: 'e', type, storeId: STORE, source: 'kiosk', payload, sentAt: '' } as LanBusEnvelope));

beforeEach(() => {
  db.reset().onTable('staff_calls', { data: [CALL], error: null });
  world.sent.length = 0;
  world.chime.mockClear();
});

it('lists a call seen by realtime and by the load once, with one chime', async () => {
  const holder = await withHolder();
  await act(async () => world.changes.get('staff_calls:INSERT')!({ new: { ...CALL, store_id: STORE } } as unknown as ChangePayload));
  expect(holder.current().pendingCalls.map((call) => call.id)).toEqual(['call-1']);
  expect(world.chime).toHaveBeenCalledTimes(1);
  await act(async () => world.changes.get('staff_calls:UPDATE')!({ new: { ...CALL, status: 'acknowledged' } } as unknown as ChangePayload));
  expect(holder.current().pendingCalls).toEqual([]);
});

it('acknowledges a LAN call on the LAN bus alone, and drops one acknowledged elsewhere', async () => {
  db.onTable('staff_calls', { data: [], error: null });
  const holder = await withHolder();
  await lanMessage('staff_call', { callId: 'lan-1', createdAt: '2025-03-14T03:00:00Z' });
  await lanMessage('staff_call', { callId: 'lan-2', createdAt: '2025-03-14T03:01:00Z' });
  await act(() => holder.current().acknowledge('lan-1'));
  expect(world.sent).toEqual([['staff_call_ack', { callId: 'lan-1' }]]);
  expect(db.callsOf('device_acknowledge_staff_call')).toEqual([]);
  await lanMessage('staff_call_ack', { callId: 'lan-2' });
  expect(holder.current().pendingCalls).toEqual([]);
});

it('keeps a call whose acknowledgement failed, and drops it everywhere once acknowledged', async () => {
  const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  db.onRpc('device_acknowledge_staff_call', { data: { success: false, error: 'STAFF_CALL_NOT_FOUND' }, error: null });
  const holder = await withHolder();
  await act(() => holder.current().acknowledge('call-1'));
  expect(holder.current().pendingCalls.map((call) => call.id)).toEqual(['call-1']);
  expect(warn).toHaveBeenCalledWith('[StaffCall] acknowledge 실패:', 'STAFF_CALL_NOT_FOUND');
  db.onRpc('device_acknowledge_staff_call', { data: { success: true }, error: null });
  await act(() => holder.current().acknowledge('call-1'));
  expect(holder.current().pendingCalls).toEqual([]);
  expect(world.sent).toEqual([['staff_call_ack', { callId: 'call-1' }]]);
  expect(db.callsOf('device_acknowledge_staff_call')[1]).toEqual({ p_call_id: 'call-1', p_store_id: STORE, p_device_order_token: 'dot', p_device_id: getPosDeviceId(), p_device_type: 'pos' });
});
