import { describe, expect, it, vi } from 'vitest';
import type { OfflineOrderEntry } from './offlineEntries';
import { createOfflineReplay } from './offlineReplay';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const MENU = '9d1c2b3a-4e5f-4a6b-8c7d-0e1f2a3b4c5d';
const entry = (params: Record<string, unknown> = {}): OfflineOrderEntry => ({
  id: '0d7c1e52-8a43-4f0e-9b1a-6c2d3e4f5a6b',
  createdAt: '2026-12-17T06:00:00.000Z',
  syncAttempts: 0,
  params: {
    storeId: STORE,
    staffId: 'staff',
    items: [{ menu_id: 'americano' }, { menu_id: MENU }],
    total: 4000,
    paymentMethod: 'cash',
    pickupType: 'takeout',
    deviceOrderToken: 'queued-token',
    ...params,
  },
});

function clientAnswering(answers: Record<string, { data: unknown; error: unknown }>) {
  return { rpc: vi.fn(async (name: string) => answers[name] ?? { data: null, error: { message: 'missing' } }) };
}

describe('replaying a queued order', () => {
  it('sends it under its own client order id with the queued token when the connection has none', async () => {
    const client = clientAnswering({ pos_create_order: { data: { success: true, order_number: 'P007', order_id: 'o' }, error: null } });
    const replay = createOfflineReplay({ client: client as never, deviceOrderToken: null, operatorToken: null, deviceId: 'd', staffId: null });
    expect(await replay(entry())).toEqual({ success: true, orderNumber: 'P007', error: null, failure: undefined });
    const [, args] = client.rpc.mock.calls[0] as unknown as [string, Record<string, unknown>];
    expect(args).toMatchObject({
      p_client_order_id: entry().id,
      p_device_order_token: 'queued-token',
      p_pickup_type: 'takeout',
      p_used_points: 0,
      p_prepaid_card_id: null,
      p_items: [{ menu_id: null }, { menu_id: MENU }],
    });
  });

  it.each([
    ['a database error', { pos_create_order: { data: null, error: { code: '08006', message: 'connection closed' } } }, {}, 'connection closed'],
    ['a pager still to be chosen', { pos_create_order: { data: { success: true, order_id: 'o' }, error: null } }, { pagerRequired: true }, 'PAGER_ASSIGNMENT_PENDING'],
    [
      'a pager the server did not confirm',
      { pos_create_order: { data: { success: true, order_id: 'o' }, error: null }, terminal_set_pager_number: { data: { success: true, pager_number: 8 }, error: null } },
      { pagerRequired: true, pagerNumber: 7 },
      'PAGER_ASSIGNMENT_RETRY',
    ],
    ['a business refusal', { pos_create_order: { data: { success: false, error: 'INVALID_TOTAL' }, error: null } }, {}, 'INVALID_TOTAL'],
  ])('answers %s as a failure', async (_, answers, params, error) => {
    const replay = createOfflineReplay({ client: clientAnswering(answers) as never, deviceOrderToken: 't', operatorToken: null, deviceId: 'd', staffId: null });
    expect(await replay(entry(params))).toMatchObject({ success: false, error });
  });
});
