import { act } from 'react';
import { MemoryRouter, useLocation } from 'react-router';
import { ConnectivityProvider } from '../connectivity/ConnectivityProvider';
import { StoreConnectionProvider } from '../store/StoreConnectionProvider';
import { AppRoot } from '../app/AppRoot';
import { reloadPage } from '../browser/reload';
import { supabase } from '../db/client';
import { installFakeBridge, type FakeBridge } from '../testkit/fakeBridge';
import { fakeOf } from '../testkit/fakeDb';
import { useFakeClock } from '../testkit/fakeClock';
import { storePairing, TEST_STORE_ID, TEST_STORE_NAME } from '../testkit/pairing';
import { press, render, settle, textOf } from '../testkit/render';
import { AdminPanelHost, UNPAIR_CONFIRMATION } from './AdminPanel';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());
vi.mock('../browser/reload', () => ({ reloadPage: vi.fn() }));

let location = '';
let mounted: Array<() => Promise<void>> = [];
function Where() {
  location = useLocation().pathname;
  return null;
}

async function openPanel(path = '/order') {
  const rendered = await render(
    <MemoryRouter initialEntries={[path]}>
      <ConnectivityProvider prober={async () => ({ ok: true, rttMs: 1 })}>
        <StoreConnectionProvider>
          <AdminPanelHost />
          <Where />
        </StoreConnectionProvider>
      </ConnectivityProvider>
    </MemoryRouter>,
  );
  mounted.push(rendered.unmount);
  await settle();
  await pressF12();
  return rendered;
}

async function pressF12(): Promise<KeyboardEvent> {
  const key = new KeyboardEvent('keydown', { key: 'F12', cancelable: true });
  await act(async () => window.dispatchEvent(key));
  return key;
}

const switchButton = (container: HTMLElement) => container.querySelector<HTMLButtonElement>('[role="switch"]')!;

beforeEach(() => {
  vi.mocked(reloadPage).mockClear();
  storePairing();
});

afterEach(async () => {
  for (const unmount of mounted) await unmount();
  mounted = [];
});

describe('administrator panel', () => {
  it('opens and closes with F12, suppressing the key, and closes from the backdrop and "닫기"', async () => {
    const { container } = await openPanel();
    expect(textOf(container)).toContain('관리자 설정');
    expect(textOf(container)).toContain(`현재 연결 매장${TEST_STORE_NAME}`);
    expect(textOf(container)).toContain('Supabase 정상 (online)');
    expect(container.textContent).not.toContain('결제 모듈 상태');

    const key = await pressF12();
    expect(key.defaultPrevented).toBe(true);
    expect(container.textContent).not.toContain('관리자 설정');

    await pressF12();
    await act(async () => container.querySelector<HTMLElement>('.admin-backdrop')!.click());
    expect(container.textContent).not.toContain('관리자 설정');
    await pressF12();
    await press(container, '닫기');
    expect(container.textContent).not.toContain('관리자 설정');
  });

  it('forces offline and unpairs after the confirmation, whoever is logged in', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    const { container } = await openPanel();
    await act(async () => switchButton(container).click());
    expect(switchButton(container).textContent).toBe('ON');
    expect(textOf(container)).toContain('강제 적용 중 — 비회원 모드 + 오프라인 큐 활성');
    expect(localStorage.getItem('pos_force_offline')).toBe('1');
    expect(container.querySelector('[role="alert"]')).toBeNull();

    await press(container, '매장 변경');
    expect(localStorage.getItem('pos_store_id')).toBe(TEST_STORE_ID);
    await press(container, '매장 변경');
    expect(confirm).toHaveBeenCalledWith(UNPAIR_CONFIRMATION);
    expect(localStorage.getItem('pos_store_id')).toBeNull();
    expect(reloadPage).toHaveBeenCalled();
    expect(location).toBe('/');
    expect(container.textContent).not.toContain('관리자 설정');
  });

  it('is there on the login screen of the running interface, where a POS paired to the wrong store is unpaired', async () => {
    fakeOf(supabase).onRpc('get_store_staff_list', { data: [], error: null });
    const { container, unmount } = await render(
      <MemoryRouter initialEntries={['/']}>
        <AppRoot />
      </MemoryRouter>,
    );
    mounted.push(unmount);
    await settle();
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    await pressF12();
    await press(container, '매장 변경');
    expect(localStorage.getItem('pos_store_id')).toBeNull();
  });
});

describe('payment module card', () => {
  const processes = (ezcardca: boolean, ezmsr: boolean) => ({ ezcardca_running: ezcardca, ezmsr_running: ezmsr, platform_supported: true });

  function agentBridge(state: { ezcardca: boolean; ezmsr: boolean }): FakeBridge {
    return installFakeBridge()
      .answer('kicc_check_processes', () => processes(state.ezcardca, state.ezmsr))
      .answer('kicc_start_ezcardca', () => {
        state.ezcardca = true;
        return { started: true, already_running: false, message: 'EzCardCA 실행 요청 완료 (C:\\KICC\\EasyCardK\\EasyCard.exe).' };
      })
      .answer('kicc_kill_ezmsr', () => {
        state.ezmsr = false;
        return { outcome: 'ok', was_running: true, message: 'EZMSR 종료 완료.' };
      });
  }

  const button = (container: HTMLElement, text: string) =>
    [...container.querySelectorAll('button')].find((element) => element.textContent === text) as HTMLButtonElement | undefined;

  it('starts the agent, shows its message and refreshes 600 ms later; stops the card reader program', async () => {
    const clock = useFakeClock();
    const bridge = agentBridge({ ezcardca: false, ezmsr: true });
    const { container } = await openPanel();
    await act(() => clock.advance(0));
    expect(textOf(container)).toContain('결제 모듈 상태');
    expect(button(container, '정상')).toBeUndefined();
    expect(container.querySelector('.admin-dot-red')).not.toBeNull();

    await press(container, '켜기');
    expect(textOf(container)).toContain('EzCardCA 실행 요청 완료');
    expect(button(container, '처리 중...')?.disabled).toBe(true);
    const checksBefore = bridge.callsOf('kicc_check_processes').length;
    await act(() => clock.advance(599));
    expect(bridge.callsOf('kicc_check_processes')).toHaveLength(checksBefore);
    await act(() => clock.advance(1));
    expect(button(container, '실행 중')?.disabled).toBe(true);
    expect(container.querySelector('.admin-message-alert')).not.toBeNull();

    await press(container, '끄기');
    await act(() => clock.advance(0));
    expect(textOf(container)).toContain('EZMSR 종료 완료.');
    expect(button(container, '정상')?.disabled).toBe(true);
    expect(container.querySelector('.admin-message-alert')).toBeNull();
  });

  it('checks once at start and every 30 s only while open', async () => {
    const clock = useFakeClock();
    const bridge = agentBridge({ ezcardca: true, ezmsr: false });
    await openPanel();
    await act(() => clock.advance(60_000));
    expect(bridge.callsOf('kicc_check_processes')).toHaveLength(3);
    await pressF12();
    await act(() => clock.advance(60_000));
    expect(bridge.callsOf('kicc_check_processes')).toHaveLength(3);
  });

  it.each([
    ['a preflight that ends', null, '결제 모듈 준비 완료.'],
    ['a preflight that fails', 'tasklist missing', 'tasklist missing'],
  ])('shows the outcome of %s', async (_, statusFailure, shown) => {
    const clock = useFakeClock();
    const bridge = agentBridge({ ezcardca: true, ezmsr: false }).answer('check_payment_module', {
      easycard_running: true,
      card_reader_connected: true,
      terminal_id: '',
      message: 'EasyCardK 정상 동작 중',
      probe: 'answering',
    });
    if (statusFailure) bridge.fail('check_payment_module', statusFailure);
    const { container } = await openPanel();
    await act(() => clock.advance(0));
    await press(container, '결제 모듈 점검/복구');
    await act(() => clock.advance(0));
    expect(textOf(container)).toContain(shown);
    expect(button(container, '결제 모듈 점검/복구')?.disabled).toBe(false);
  });

  it('keeps the last check and says so when a refresh fails', async () => {
    const bridge = agentBridge({ ezcardca: true, ezmsr: false });
    const { container } = await openPanel();
    await settle();
    bridge.fail('kicc_check_processes', '');
    await press(container, '새로고침');
    await settle();
    expect(textOf(container)).toContain('결제 모듈 상태 조회 실패');
    expect(button(container, '실행 중')).toBeDefined();
  });
});
