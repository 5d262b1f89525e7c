import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { createFakeDb } from '../testkit/fakeDb';
import { render, settle, typeInto } from '../testkit/render';
import { KioskWaitSection } from './KioskWaitSection';
import { kioskWaitFailureText, useKioskWaitSetting, type KioskWaitProofs } from './kioskWait';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const PROOFS: KioskWaitProofs = { deviceOrderToken: 'dev-token', operatorToken: 'op-token', deviceId: 'device-1', staffId: 'staff-1' };

function Section(props: { fake: ReturnType<typeof createFakeDb> | null; storeId: string | null; proofs?: KioskWaitProofs }) {
  const setting = useKioskWaitSetting(props.fake?.client ?? null, props.storeId, props.proofs ?? PROOFS);
  return <KioskWaitSection setting={setting} />;
}

const saveButton = (container: HTMLElement) => [...container.querySelectorAll('button')].find((b) => /저장/.test(b.textContent ?? ''))!;
const field = (container: HTMLElement) => container.querySelector<HTMLInputElement>('input[type="number"]')!;

describe('kiosk waiting time', () => {
  it('shows a stored 150 as 10 and saves only once the value changes', async () => {
    const fake = createFakeDb()
      .onTable('stores', { data: { kiosk_order_wait_minutes: 150 }, error: null })
      .onRpc('pos_set_kiosk_order_wait_minutes', { data: { success: true, error: null, kiosk_order_wait_minutes: 25 }, error: null });
    const { container } = await render(<Section fake={fake} storeId={STORE} />);
    await settle();
    expect(field(container).value).toBe('10');
    expect(saveButton(container).disabled).toBe(true);

    await typeInto(field(container), '25');
    expect(saveButton(container).disabled).toBe(false);
    await act(async () => saveButton(container).click());
    await settle();
    expect(fake.callsOf('pos_set_kiosk_order_wait_minutes')).toEqual([
      { p_store_id: STORE, p_minutes: 25, p_device_order_token: 'dev-token', p_operator_token: 'op-token', p_device_id: 'device-1', p_staff_id: 'staff-1' },
    ]);
    expect(container.textContent).toContain('저장했습니다. 같은 매장의 키오스크에 즉시 적용됩니다.');
    expect(saveButton(container).disabled).toBe(true);
  });

  it.each([
    ['a value out of range', '121', PROOFS, '대기시간은 0분부터 120분까지의 정수로 입력해 주세요.'],
    ['a fraction', '2.5', PROOFS, '대기시간은 0분부터 120분까지의 정수로 입력해 주세요.'],
    ['no operator', '30', { ...PROOFS, operatorToken: null }, '매장 연결 또는 직원 인증을 확인해 주세요.'],
  ])('refuses %s without calling the server', async (_name, typed, proofs, text) => {
    const fake = createFakeDb().onTable('stores', { data: { kiosk_order_wait_minutes: 10 }, error: null });
    const { container } = await render(<Section fake={fake} storeId={STORE} proofs={proofs} />);
    await settle();
    await typeInto(field(container), typed);
    await act(async () => saveButton(container).click());
    expect(container.querySelector('[role="alert"]')!.textContent).toBe(text);
    expect(fake.callsOf('pos_set_kiosk_order_wait_minutes')).toHaveLength(0);
  });

  it.each([
    [null, '온라인 매장 연결 후 설정할 수 있습니다.'],
    [{ data: null, error: null }, '매장 설정을 불러오지 못했습니다.'],
    [{ data: null, error: { message: 'permission denied' } }, 'permission denied'],
  ])('loads nothing and says why: %j', async (answer, text) => {
    const fake = answer ? createFakeDb().onTable('stores', answer) : null;
    const { container } = await render(<Section fake={fake} storeId={answer ? STORE : null} />);
    await settle();
    expect(container.querySelector('[role="alert"]')!.textContent).toBe(text);
    expect(saveButton(container).disabled).toBe(true);
  });

  it.each([
    ['KIOSK_WAIT_SETTINGS_PROOF_REQUIRED', '매장 연결 또는 직원 인증이 만료되었습니다. 다시 로그인해 주세요.'],
    ['KIOSK_WAIT_SETTINGS_MANAGER_REQUIRED', '점주 또는 매니저만 변경할 수 있습니다.'],
    ['INVALID_KIOSK_WAIT_MINUTES', '대기시간은 0분부터 120분까지의 정수로 입력해 주세요.'],
    ['STORE_NOT_FOUND', '연결된 매장을 찾을 수 없습니다.'],
    ['KIOSK_WAIT_SETTINGS_UPDATE_FAILED', '설정을 저장하지 못했습니다. 잠시 후 다시 시도해 주세요.'],
    ['something else', 'something else'],
  ])('shows %s as its text', (code, text) => {
    expect(kioskWaitFailureText(code)).toBe(text);
  });
});
