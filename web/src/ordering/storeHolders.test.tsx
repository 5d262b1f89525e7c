import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { RealtimeBroker } from '../realtime/RealtimeBroker';
import { FakeDb } from '../testkit/fakeDb';
import { renderHook } from '../testkit/render';
import { flushPromises } from '../testkit/fakeClock';
import { usePosCategoryOrder, type CategoryOrderProofs } from './storeHolders';

const STORE = 'store-1';
const PROOFS: CategoryOrderProofs = { deviceOrderToken: 'a'.repeat(64), operatorToken: 'op-1', deviceId: 'dev-1', staffId: 'staff-1' };

describe('usePosCategoryOrder', () => {
  const broker = new RealtimeBroker({ supabase: null });

  async function mount(fake: FakeDb, proofs = PROOFS) {
    fake.onTable('stores', { data: { pos_category_order: ['tea', 7, 'coffee'], kiosk_category_order: null }, error: null });
    const hook = await renderHook(() => usePosCategoryOrder(fake.client, broker, STORE, proofs), undefined);
    await act(flushPromises);
    return hook;
  }

  it('loads text ids only and saves with the device and operator proofs', async () => {
    const fake = new FakeDb().onRpc('pos_set_kiosk_category_order', { data: { success: true }, error: null });
    const hook = await mount(fake);
    expect([hook.result.current?.posOrder, hook.result.current?.kioskOrder]).toEqual([['tea', 'coffee'], []]);
    let answer: unknown;
    await act(async () => {
      answer = await hook.result.current!.save('kiosk', ['coffee', 'tea']);
    });
    expect(answer).toEqual({ success: true });
    expect(hook.result.current?.kioskOrder).toEqual(['coffee', 'tea']);
    expect(fake.rpcCalls).toEqual([
      expect.objectContaining({
        name: 'pos_set_kiosk_category_order',
        args: {
          p_store_id: STORE,
          p_order: ['coffee', 'tea'],
          p_device_order_token: PROOFS.deviceOrderToken,
          p_operator_token: 'op-1',
          p_device_id: 'dev-1',
          p_staff_id: 'staff-1',
        },
      }),
    ]);
    await hook.unmount();
  });

  it.each([
    ['a refusal', { data: { success: false, error: 'INVALID_CATEGORY_ORDER' }, error: null }, 'INVALID_CATEGORY_ORDER'],
    ['a database error', { data: null, error: { code: '42501', message: 'INVALID_OPERATOR_SESSION' } }, 'INVALID_OPERATOR_SESSION'],
    ['an unknown signature, never retried without proofs', { data: null, error: { code: 'PGRST202', message: 'not found' } }, 'not found'],
  ])('restores the previous order after %s', async (_name, answer, error) => {
    const fake = new FakeDb().onRpc('pos_set_category_order', answer);
    const hook = await mount(fake);
    let result: unknown;
    await act(async () => {
      result = await hook.result.current!.save('pos', ['coffee', 'tea']);
    });
    expect(result).toEqual({ success: false, error });
    expect(hook.result.current?.posOrder).toEqual(['tea', 'coffee']);
    expect(fake.rpcCalls).toHaveLength(1);
    await hook.unmount();
  });

  it('does not save without an operator session', async () => {
    const fake = new FakeDb();
    const hook = await mount(fake, { ...PROOFS, operatorToken: null });
    let result: unknown;
    await act(async () => {
      result = await hook.result.current!.save('pos', ['coffee']);
    });
    expect(result).toEqual({ success: false, error: '순서 저장 실패' });
    expect(fake.rpcCalls).toEqual([]);
    await hook.unmount();
  });
});
