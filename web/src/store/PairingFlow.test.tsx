import { act } from 'react';
import { supabase } from '../db/client';
import { reloadPage } from '../browser/reload';
import { fakeOf } from '../testkit/fakeDb';
import { storePairing, DAY_MS, TEST_DEVICE_TOKEN, TEST_STORE_ID, TEST_STORE_NAME } from '../testkit/pairing';
import { press, render, settle, textOf, typeInto } from '../testkit/render';
import { PairingFlow } from './PairingFlow';
import { SKIP_LEGACY_UPGRADE_KEY } from './pairingStorage';
import { StoreConnectionProvider } from './StoreConnectionProvider';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());
vi.mock('../browser/reload', () => ({ reloadPage: vi.fn() }));

const db = fakeOf(supabase);
const OWNER = { id: '5b1c0de0-0000-4000-8000-0000000000a1', name: '김도윤', role: 'owner' };
const MANAGER = { id: '5b1c0de0-0000-4000-8000-0000000000a2', name: '이서연', role: 'manager' };

beforeEach(() => {
  db.reset();
  vi.mocked(reloadPage).mockClear();
});

async function mountFlow() {
  const rendered = await render(
    <StoreConnectionProvider>
      <PairingFlow />
    </StoreConnectionProvider>,
  );
  await settle();
  return { ...rendered, text: () => textOf(rendered.container) };
}

const codeBoxes = (container: HTMLElement) => [...container.querySelectorAll<HTMLInputElement>('.pairing-code-box')];

function paste(input: HTMLInputElement, text: string) {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', { value: { getData: () => text } });
  return act(async () => void input.dispatchEvent(event));
}

describe('connection recovery screen', () => {
  it('falls through to the pairing code screen for a device the database does not know', async () => {
    db.onRpc('get_legacy_terminal_upgrade_hint', { data: { success: true, eligible: false }, error: null });
    const { text, container, unmount } = await mountFlow();
    expect(db.callsOf('get_legacy_terminal_upgrade_hint')[0]).toMatchObject({ p_device_type: 'pos', p_expected_store_id: null });
    expect(text()).toContain('관리자에게 발급받은 매장 토큰을 입력해주세요');
    expect(codeBoxes(container)).toHaveLength(6);
    expect(document.activeElement).toBe(codeBoxes(container)[0]);
    expect(sessionStorage.getItem(SKIP_LEGACY_UPGRADE_KEY)).toBeNull();
    await unmount();
  });

  it.each([
    ['a call error', { data: null, error: { message: 'offline' } }, '기존 POS 연결 확인에 실패했습니다. 네트워크를 확인해 주세요.'],
    ['a cashier in the hint', { data: { success: true, eligible: true, store_id: TEST_STORE_ID, store_name: 'x', staff: [{ ...OWNER, role: 'cashier' }] }, error: null }, '기존 POS 연결 확인 응답이 올바르지 않습니다.'],
  ])('shows %s with its way out to a new code', async (_, answer, message) => {
    storePairing({ token: null, expiresAt: null });
    db.onRpc('get_legacy_terminal_upgrade_hint', answer);
    const { text, container, unmount } = await mountFlow();
    expect(text()).toContain(message);
    expect(text()).toContain('재시도하거나 새 MIR 연결코드로 연결할 수 있습니다.');
    expect(text()).toContain(TEST_STORE_NAME);
    await press(container, '새 연결코드 사용');
    expect(sessionStorage.getItem(SKIP_LEGACY_UPGRADE_KEY)).toBe('1');
    expect(localStorage.getItem('pos_store_id')).toBeNull();
    expect(reloadPage).toHaveBeenCalledTimes(1);
    await unmount();
  });

  it('recovers with the chosen manager PIN and maps a refusal', async () => {
    storePairing({ token: null, expiresAt: null });
    db.onRpc('get_legacy_terminal_upgrade_hint', {
      data: { success: true, eligible: true, store_id: TEST_STORE_ID, store_name: '복구 매장', staff: [OWNER, MANAGER] },
      error: null,
    });
    const { text, container, unmount } = await mountFlow();
    expect(text()).toContain('김도윤님의 PIN');
    expect(text()).toContain('복구 매장');
    await act(async () => [...container.querySelectorAll<HTMLButtonElement>('.pairing-staff-member')][1]!.click());
    expect(text()).toContain('이서연님의 PIN');
    const submit = () => [...container.querySelectorAll('button')].find((button) => button.type === 'submit')!;

    db.onRpc('upgrade_legacy_terminal_with_staff_pin', { data: { success: false, error: 'INVALID_PIN' }, error: null });
    for (const digit of '246') await press(container, digit);
    expect(submit().disabled).toBe(true);
    await press(container, '9');
    await act(async () => submit().click());
    await settle();
    expect(db.callsOf('upgrade_legacy_terminal_with_staff_pin')[0]).toMatchObject({ p_staff_id: MANAGER.id, p_pin: '2469' });
    expect(text()).toContain('PIN 번호가 일치하지 않거나 관리자를 확인할 수 없습니다.');
    expect(container.querySelector<HTMLInputElement>('#pairing-recovery-pin')!.value).toBe('');
    expect(document.activeElement?.id).toBe('pairing-recovery-pin');

    db.onRpc('upgrade_legacy_terminal_with_staff_pin', {
      data: {
        success: true,
        store_id: TEST_STORE_ID,
        store_name: '복구 매장',
        device_type: 'pos',
        device_order_token: TEST_DEVICE_TOKEN,
        device_order_token_expires_at: new Date(Date.now() + DAY_MS).toISOString(),
      },
      error: null,
    });
    await typeInto(container.querySelector<HTMLInputElement>('#pairing-recovery-pin')!, '2a4-68');
    await act(async () => submit().click());
    await settle();
    expect(db.callsOf('upgrade_legacy_terminal_with_staff_pin')[1]).toMatchObject({ p_pin: '2468' });
    expect(reloadPage).toHaveBeenCalledTimes(1);
    await unmount();
  });
});

describe('pairing code screen', () => {
  beforeEach(() => sessionStorage.setItem(SKIP_LEGACY_UPGRADE_KEY, '1'));

  it('takes a pasted code, shows a refusal and empties the boxes on "다시 입력"', async () => {
    db.onRpc('verify_device_token', { data: { success: false, error: '유효하지 않거나 만료된 연결코드입니다.' }, error: null });
    const { text, container, unmount } = await mountFlow();
    expect(db.callsOf('get_legacy_terminal_upgrade_hint')).toEqual([]);
    await paste(codeBoxes(container)[2]!, 'mir-7q4k2p-ignored');
    expect(codeBoxes(container).map((box) => box.value).join('')).toBe('7Q4K2P');
    expect(document.activeElement).toBe(codeBoxes(container)[5]);
    await press(container, '연결하기');
    await settle();
    expect(db.callsOf('verify_device_token')).toEqual([{ p_token: 'MIR-7Q4K2P' }]);
    expect(text()).toContain('유효하지 않거나 만료된 연결코드입니다.');
    expect(container.querySelector('.pairing-code-error')).not.toBeNull();
    await press(container, '다시 입력');
    expect(codeBoxes(container).map((box) => box.value)).toEqual(['', '', '', '', '', '']);
    expect(document.activeElement).toBe(codeBoxes(container)[0]);
    await unmount();
  });

  it('moves along the boxes while typing, back on Backspace, and shows the paired store', async () => {
    db.onRpc('verify_device_token', {
      data: {
        success: true,
        device_type: 'pos',
        store_id: TEST_STORE_ID,
        store_name: TEST_STORE_NAME,
        device_order_token: TEST_DEVICE_TOKEN,
        device_order_token_expires_at: new Date(Date.now() + DAY_MS).toISOString(),
      },
      error: null,
    });
    storePairing({ storeId: 'corrupt' });
    const { text, container, unmount } = await mountFlow();
    expect(text()).toContain('기존 단말 연결 권한이 만료되었거나 안전한 주문 권한이 없습니다.');
    const boxes = codeBoxes(container);
    await typeInto(boxes[0]!, 'q');
    expect(document.activeElement).toBe(boxes[1]);
    await typeInto(boxes[1]!, '-');
    expect([boxes[1]!.value, document.activeElement]).toEqual(['', boxes[1]]);
    await act(async () => void boxes[1]!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Backspace', bubbles: true })));
    expect(document.activeElement).toBe(boxes[0]);
    for (const [index, character] of [...'Q4K2P7'].entries()) await typeInto(boxes[index]!, character.toLowerCase());
    await act(async () => void boxes[5]!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    await settle();
    expect(db.callsOf('verify_device_token')).toEqual([{ p_token: 'MIR-Q4K2P7' }]);
    expect(text()).toContain('매장 연결 완료');
    expect(text()).toContain('POS 시스템이 활성화됩니다...');
    expect(reloadPage).toHaveBeenCalledTimes(1);
    await unmount();
  });
});
