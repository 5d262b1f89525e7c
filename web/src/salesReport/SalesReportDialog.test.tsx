import { act } from 'react';
import { supabase } from '../db/client';
import { fakeOf } from '../testkit/fakeDb';
import { press, render, settle, textOf, typeInto } from '../testkit/render';
import { shiftMonthKey } from '../rules/kstDates';
import { SalesReportDialog } from './SalesReportDialog';
import { kstMonthKey } from './salesReportRules';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());
vi.mock('../native/bridge', async (original) => ({ ...(await original<typeof import('../native/bridge')>()), isDesktopShell: () => true }));
vi.mock('../auth/AuthProvider', () => ({
  useAuth: () => ({ staff: { id: 'staff-1', name: '김도윤', role: 'owner', permissions: [] }, operatorToken: 'op', storeName: '미렐룬드' }),
}));
vi.mock('../store/StoreConnectionProvider', () => ({ useStoreConnection: () => ({ resolvedStoreId: 'store-1', deviceOrderToken: 'dot' }) }));
// Past midnight with yesterday's day still open: the screens show the open day.
const OPEN_DAY = '2026-12-17';
vi.mock('../business/BusinessProvider', () => ({ useBusiness: () => ({ todaySummary: { date: OPEN_DAY } }) }));

const db = fakeOf(supabase);
beforeEach(() => db.reset());

it('shows no figures for a future month and refuses to print it or to export the current month', async () => {
  db.onRpc('pos_get_daily_tender_channel_breakdown', { data: null, error: { message: '조회 실패' } });
  const { container } = await render(<SalesReportDialog onClose={() => {}} />);
  await settle();
  // 90 % of the window wide, the body scrolling within 78 % of its height.
  expect(container.querySelector<HTMLElement>('[role="dialog"]')!.style.width).toBe('90vw');
  expect(container.querySelector<HTMLElement>('.report-body')!.style.maxHeight).toBe('78vh');
  // A failed load hides the figures instead of showing zeros.
  expect(textOf(container)).toContain('조회에 실패해 매출 수치를 표시하지 않습니다. (매출이 0원이라는 뜻이 아닙니다)');
  expect(textOf(container)).not.toContain('매출 요약');

  await press(container, '월별');
  await typeInto(container.querySelector<HTMLInputElement>('input[type="month"]')!, shiftMonthKey(kstMonthKey(), 1));
  await settle();
  expect(textOf(container)).toContain('미래 월은 조회할 수 없습니다. 당월 또는 지난달을 선택해 주세요.');
  await press(container, '🧾 월 마감 영수증 출력');
  expect(textOf(container)).toContain('미래 월은 출력할 수 없습니다. 당월 또는 지난달을 선택해 주세요.');

  await typeInto(container.querySelector<HTMLInputElement>('input[type="month"]')!, kstMonthKey());
  await settle();
  await press(container, '📥 월 마감 엑셀(CSV)');
  expect(textOf(container)).toContain('당월 마감 CSV는 익월 초부터 받을 수 있습니다. 지난달을 선택해 주세요.');
  expect(db.callsOf('get_top_products').every((call) => call.p_limit === 10)).toBe(true);
});

it('opens on the open business day, takes typed digits and picks a day from a Korean calendar', async () => {
  const { container } = await render(<SalesReportDialog onClose={() => {}} />);
  await settle();
  const field = container.querySelector<HTMLInputElement>('input[aria-label="조회 날짜"]')!;
  const asked = () => db.callsOf('pos_get_daily_tender_channel_breakdown').at(-1);
  expect(field.value).toBe(OPEN_DAY);
  expect(asked()).toMatchObject({ p_from: OPEN_DAY, p_to: OPEN_DAY });

  // Typed digits become the date once they are whole; a half-typed date changes nothing.
  await typeInto(field, '202612');
  expect(field.value).toBe('2026-12');
  expect(asked()).toMatchObject({ p_from: OPEN_DAY });
  await typeInto(field, '20261215');
  await settle();
  expect(field.value).toBe('2026-12-15');
  expect(asked()).toMatchObject({ p_from: '2026-12-15', p_to: '2026-12-15' });

  // The calendar speaks Korean, Sunday first.
  await press(container, '📅');
  const calendar = container.querySelector<HTMLElement>('.date-field-calendar')!;
  expect(textOf(calendar)).toContain('2026년 12월');
  expect([...calendar.querySelectorAll('th')].map((cell) => cell.textContent)).toEqual(['일', '월', '화', '수', '목', '금', '토']);
  await act(async () => calendar.querySelector<HTMLButtonElement>('button[aria-label="2026년 12월 3일"]')!.click());
  await settle();
  expect(field.value).toBe('2026-12-03');
  expect(container.querySelector('.date-field-calendar')).toBeNull();
  expect(asked()).toMatchObject({ p_from: '2026-12-03', p_to: '2026-12-03' });
});
