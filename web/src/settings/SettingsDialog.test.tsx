import { act } from 'react';
import { supabase } from '../db/client';
import { RealtimeBrokerProvider } from '../realtime/RealtimeBrokerProvider';
import { BusinessProvider } from '../business/BusinessProvider';
import { fakeOf } from '../testkit/fakeDb';
import { storePairing, TEST_STORE_ID, TEST_STORE_NAME } from '../testkit/pairing';
import { press, render, settle } from '../testkit/render';
import { PairedSession } from '../testkit/sessionProviders';
import { SettingsDialog } from './SettingsDialog';
import { DISCONNECT_QUESTION } from './GeneralTab';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());

const db = fakeOf(supabase);

beforeEach(() => {
  db.reset()
    .onRpc('get_store_staff_list', { data: [], error: null })
    .onRpc('pos_get_daily_summary', { data: { success: true, found: false }, error: null })
    .setRows('stores', [{ id: TEST_STORE_ID, kiosk_order_wait_minutes: 7 }]);
  storePairing();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

async function mount() {
  const onClose = vi.fn();
  const rendered = await render(
    <PairedSession>
      <RealtimeBrokerProvider>
        <BusinessProvider>
          <SettingsDialog onClose={onClose} />
        </BusinessProvider>
      </RealtimeBrokerProvider>
    </PairedSession>,
  );
  await settle();
  return { ...rendered, onClose };
}

const heading = (container: HTMLElement) => container.querySelector('.settings-dialog h2')!.textContent;
const width = (container: HTMLElement) => container.querySelector<HTMLElement>('.settings-dialog')!.style.width;

describe('settings dialog', () => {
  it('opens on the general tab with the store link and the stored kiosk waiting time', async () => {
    const { container } = await mount();
    expect(heading(container)).toBe('설정');
    expect(container.textContent).toContain(`연결 매장명:${TEST_STORE_NAME}연결됨`);
    expect(container.querySelector<HTMLInputElement>('input[type="number"]')!.value).toBe('7');
    expect(container.querySelector('[aria-label="영업 마감"]')).not.toBeNull();
  });

  it.each([
    ['프린터 설정', '520px', '프린터 탐색'],
    ['주방 빌지', '880px', '데스크톱 앱에서만'],
    ['영수증 항목', '520px', '영수증 출력 항목'],
    ['Npay Connect LAN 준비', '520px', '웹 미리보기 · 네이티브 연결 없음'],
  ])('switches to the tab %s', async (tab, expectedWidth, text) => {
    const { container } = await mount();
    await press(container, tab);
    expect(width(container)).toBe(expectedWidth);
    expect(container.textContent).toContain(text);
    expect(heading(container)).toBe('설정');
  });

  it('runs the sales aggregate as a step with its own header and a way back', async () => {
    const { container } = await mount();
    await press(container, '일매출 / 시간대별 / 품목별 집계');
    expect(heading(container)).toBe('매출 집계');
    expect(width(container)).toBe('520px');
    expect(container.querySelector('.settings-tabs')).toBeNull();
    await press(container, '뒤로');
    expect(heading(container)).toBe('설정');
  });

  it('shows no figure of the sales aggregate before it answers, only why it did not', async () => {
    // No member is signed in: the aggregate cannot be read, and today's summary was never read.
    const { container } = await mount();
    await press(container, '일매출 / 시간대별 / 품목별 집계');
    await settle();
    expect(container.textContent).toContain('매출 조회 권한이 만료되었습니다. 관리자 계정으로 다시 로그인해 주세요.');
    expect(container.querySelector('.report-cards')).toBeNull();
  });

  it('closes by its button and by a click outside, not by a click inside', async () => {
    const { container, onClose } = await mount();
    await act(async () => container.querySelector<HTMLElement>('.settings-dialog')!.click());
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => container.querySelector<HTMLElement>('.settings-backdrop')!.click());
    await press(container, '닫기');
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('disconnects the store only when the question is answered yes', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    const { container } = await mount();
    await press(container, '연결 해제');
    expect(container.textContent).toContain('연결됨');
    await press(container, '연결 해제');
    expect(confirm).toHaveBeenCalledWith(DISCONNECT_QUESTION);
    await settle();
    expect(container.textContent).toContain('연결 매장명:미연결미연결');
  });
});
