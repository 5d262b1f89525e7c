import { describe, expect, it, vi } from 'vitest';
import { SETTLEMENT_COLUMNS } from '../business/settlement';
import { addDaysToDateKey } from '../rules/kstDates';
import { csvCell } from './exportFile';
import {
  buildDaySettlementReport,
  buildMonthlyCsv,
  buildMonthlyReport,
  hourlyFigures,
  kstMonthKey,
  loadDayFigures,
  loadMonthFigures,
  monthDates,
  monthDayLabel,
  salesCsvFileName,
  type ReportQuery,
} from './salesReportRules';

const CREDENTIALS = { operatorToken: 'op', deviceId: 'dev', staffId: 'staff', deviceOrderToken: 'tok' };

/** A settlement day that adds up: net = gross − discount = cash + card. */
function day(date: string, cash = 0, card = 0, channels: Array<[string, number, number]> = []) {
  const settlement: Record<string, number> = Object.fromEntries(Object.values(SETTLEMENT_COLUMNS).map((column) => [column, 0]));
  const net = cash + card;
  Object.assign(settlement, { cash_sales: cash, card_sales: card, net_sales: net, gross_sales: net + 500 * Math.sign(net), real_discount: 500 * Math.sign(net),
    total_orders: channels.reduce((sum, [, count]) => sum + count, 0), card_vendor_expected: card });
  return {
    sale_date: date,
    settlement,
    channels: channels.map(([channel, order_count, total_sales]) => ({ channel, order_count, total_sales })),
    window_start: `${date}T00:00:00+09:00` as string | null,
    window_end: `${addDaysToDateKey(date, 1)}T00:00:00+09:00` as string | null,
  };
}

/** A query whose procedures answer from a table; unknown procedures answer an empty list. */
function queryOf(answers: Record<string, unknown>): ReportQuery & { rpc: ReturnType<typeof vi.fn> } {
  const rpc = vi.fn(async (name: string) => {
    const answer = answers[name];
    return answer instanceof Error ? { data: null, error: { message: answer.message } } : { data: answer ?? [], error: null };
  });
  return { rpc, storeId: 's', credentials: CREDENTIALS } as never;
}

const monthOf = (month: string, filled: Record<string, ReturnType<typeof day>>) => monthDates(month).map((date) => filled[date] ?? day(date));

describe('windows in Korea time', () => {
  it.each([
    ['2026-02', 28, '2026-02-01', '2026-02-28'],
    ['2024-02', 29, '2024-02-01', '2024-02-29'],
    ['2026-12', 31, '2026-12-01', '2026-12-31'],
  ])('%s has %i dates from %s to %s', (month, count, first, last) => {
    const dates = monthDates(month);
    expect(dates).toHaveLength(count);
    expect([dates[0], dates.at(-1)]).toEqual([first, last]);
  });

  it.each([
    ['2026-01-31T14:59:59Z', '2026-01'],
    ['2026-01-31T15:00:00Z', '2026-02'],
  ])('the month of %s in Korea is %s', (instant, month) => {
    expect(kstMonthKey(new Date(instant))).toBe(month);
  });

  it('labels a date with month/day and its weekday', () => {
    expect(['2026-03-14', '2026-03-15'].map(monthDayLabel)).toEqual(['03/14(토)', '03/15(일)']);
  });
});

describe('export cells and file names', () => {
  it.each([
    [null, ''],
    [undefined, ''],
    [1200, '1200'],
    [-500, '-500'],
    ['아메리카노', '아메리카노'],
    ['라떼, 큰 컵', '"라떼, 큰 컵"'],
    ['say "hi"', '"say ""hi"""'],
    ['두 줄\r\n메뉴', '"두 줄\r\n메뉴"'],
    ['=HYPERLINK("x")', '"\'=HYPERLINK(""x"")"'],
    ['+82', "'+82"],
    ['-1', "'-1"],
    ['@sum', "'@sum"],
    ['\tname', "'\tname"],
  ])('%j is written as %s', (value, cell) => {
    expect(csvCell(value as never)).toBe(cell);
  });

  it.each([
    ['미렐룬드/본점:1', '매출_미렐룬드_본점_1_2026-02.csv'],
    ['a\\b*c?d"e<f>g|h', '매출_a_b_c_d_e_f_g_h_2026-02.csv'],
    [null, '매출_store_2026-02.csv'],
  ])('the store %j gives %s', (name, fileName) => {
    expect(salesCsvFileName(name, '2026-02')).toBe(fileName);
  });
});

describe('figures', () => {
  it('keeps hours 0 to 23 only, summed per hour in order', () => {
    const rows = [
      { sale_hour: 25, net_sales_amount: 9000, total_quantity: 3 },
      { sale_hour: 9, net_sales_amount: 4500, total_quantity: 2 },
      { sale_hour: -1, net_sales_amount: 1, total_quantity: 1 },
      { sale_hour: 8, net_sales_amount: '3000', total_quantity: 1 },
      { sale_hour: 9, net_sales_amount: 500, total_quantity: 1 },
    ];
    expect(hourlyFigures(rows)).toEqual([{ hour: 8, sales: 3000, orders: 1 }, { hour: 9, sales: 5000, orders: 3 }]);
    expect(hourlyFigures([{ sale_hour: 25, net_sales_amount: 9000, total_quantity: 3 }])).toEqual([]);
  });

  it('loads a day: its row, channels by sales with labels, top products, and the day window', async () => {
    const query = queryOf({
      pos_get_daily_tender_channel_breakdown: [day('2026-03-14', 4500, 6000, [['pos', 1, 4500], ['kiosk', 1, 6000], ['app', 0, 0]])],
      get_hourly_sales_summary: [{ sale_hour: 9, net_sales_amount: 10500, total_quantity: 4 }],
      get_top_products: [{ menu_name: null, total_quantity: 1.6, total_amount: 999.5 }],
    });
    const figures = await loadDayFigures(query, '2026-03-14');
    expect(figures.agg).toMatchObject({ netSales: 10500, grossSales: 11000, totalOrders: 2, avgOrderAmount: 5250 });
    expect(figures.channels).toEqual([{ label: '키오스크', order_count: 1, total_sales: 6000 }, { label: 'POS', order_count: 1, total_sales: 4500 }]);
    expect(figures.top).toEqual([{ name: '미등록 상품', qty: 2, sales: 1000 }]);
    expect(query.rpc).toHaveBeenCalledWith('get_hourly_sales_summary', expect.objectContaining({ p_start: '2026-03-14T00:00:00+09:00', p_end: '2026-03-15T00:00:00+09:00' }));
    expect(query.rpc).toHaveBeenCalledWith('get_top_products', expect.objectContaining({ p_limit: 10 }));
  });

  // The figures of a date are those of its business day, which may run past midnight.
  it.each([
    ['its own day, closed after midnight', '2026-03-14T00:00:00+09:00', '2026-03-15T00:20:00+09:00', ['2026-03-14T00:00:00+09:00', '2026-03-15T00:20:00+09:00']],
    ['its own day, still open', '2026-03-14T00:00:00+09:00', null, ['2026-03-14T00:00:00+09:00', '2026-03-15T01:00:00.000Z']],
    ['a day of the date before, still open', null, null, null],
  ])('reads hours and products over the time of the figures: %s', async (_case, start, end, expected) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-03-15T01:00:00Z'));
    try {
      const query = queryOf({
        pos_get_daily_tender_channel_breakdown: [{ ...day('2026-03-14'), window_start: start, window_end: end }],
        get_hourly_sales_summary: [{ sale_hour: 9, net_sales_amount: 100, total_quantity: 1 }],
      });
      const figures = await loadDayFigures(query, '2026-03-14');
      const read = query.rpc.mock.calls.filter(([name]) => name === 'get_hourly_sales_summary' || name === 'get_top_products');
      if (expected === null) {
        expect(read).toEqual([]);
        expect(figures.hourly).toEqual([]);
      } else {
        expect(read.map(([, args]) => [args.p_start, args.p_end])).toEqual([expected, expected]);
      }
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['a day that does not add up', { pos_get_daily_tender_channel_breakdown: [{ ...day('2026-03-14', 100), settlement: { ...day('2026-03-14', 100).settlement, net_sales: 90, gross_sales: 590 } }] }, /^2026-03-14 정산 항등식 불일치: 결제수단 합\(100\) ≠ 순매출\(90\)$/],
    ['a failing call', { get_hourly_sales_summary: new Error('boom') }, /^boom$/],
  ])('fails a day load on %s', async (_case, answers, text) => {
    const query = queryOf({ pos_get_daily_tender_channel_breakdown: [day('2026-03-14')], ...answers });
    await expect(loadDayFigures(query, '2026-03-14')).rejects.toThrow(text);
  });

  it('loads a month: sums, and daily entries for days with sales only', async () => {
    const query = queryOf({
      pos_get_daily_tender_channel_breakdown: monthOf('2026-02', { '2026-02-03': day('2026-02-03', 3000, 0, [['pos', 1, 3000]]), '2026-02-10': day('2026-02-10', 0, 7000, [['table', 2, 7000]]) }),
    });
    const figures = await loadMonthFigures(query, '2026-02');
    expect(figures.agg).toMatchObject({ netSales: 10000, totalOrders: 3, cashSales: 3000, cardSales: 7000 });
    expect(figures.daily).toEqual([{ date: '2026-02-03', sales: 3000, orders: 1 }, { date: '2026-02-10', sales: 7000, orders: 2 }]);
    expect(figures.channels.map((channel) => channel.label)).toEqual(['테이블오더', 'POS']);
  });
});

describe('monthly closing report and CSV', () => {
  const february = () =>
    queryOf({
      pos_get_daily_tender_channel_breakdown: monthOf('2026-02', {
        '2026-02-03': day('2026-02-03', 3000, 0, [['pos', 1, 3000]]),
        '2026-02-10': day('2026-02-10', 0, 7000, [['table', 2, 7000], ['pos', 0, 0]]),
      }),
      get_top_products: [
        { menu_name: '카페라떼', total_quantity: 2, total_amount: 7000 },
        { menu_name: '=1+1', total_quantity: 1, total_amount: 3000 },
        { menu_name: '쿠키, "대"', total_quantity: 1, total_amount: 0 },
      ],
    });

  it('prints the month summed, keys in the printer order, sold days only', async () => {
    const data = await buildMonthlyReport(february(), '2026-02', { storeName: '미렐룬드', cashierName: '김도윤', printedAt: new Date('2026-03-02T00:05:00Z') });
    expect(Object.keys(data).slice(0, 8)).toEqual(['store_name', 'month', 'printed_at', 'cashier', 'total_sales', 'total_orders', 'cash_sales', 'card_sales']);
    expect(Object.keys(data).at(-1)).toBe('manual_other_sales');
    expect(data).toMatchObject({ month: '2026-02', printed_at: '09:05', total_sales: 10000, gross_sales: 11000, real_discount: 1000, card_vendor_expected: 7000 });
    expect(data.days).toEqual([{ date: '2026-02-03', total_sales: 3000, order_count: 1 }, { date: '2026-02-10', total_sales: 7000, order_count: 2 }]);
    expect('store_branch' in data).toBe(false);
  });

  it('writes the exact CSV: sums, every date, channels, date-channels and guarded products', async () => {
    const query = february();
    const text = await buildMonthlyCsv(query, '2026-02');
    const lines = text.split('\r\n');
    expect(text.endsWith('\r\n')).toBe(false);
    expect(lines.slice(0, 6)).toEqual(['[월 합계] 2026-02', '항목,값', '순매출,10000', '정가 총매출,11000', '실할인,1000', '주문 건수,3']);
    expect(lines[17]).toBe('환불 건수,0');
    expect(lines.slice(18, 21)).toEqual(['', '[월 일자별 요약]', '날짜,순매출,건수,현금,카드,간편,선불/잔액,기프티콘,포인트,단체결제,수기 계좌이체,수기 기타,온라인 PG(참고),환불액,환불건수']);
    expect(lines.slice(21, 49)).toHaveLength(28);
    expect(lines[21]).toBe('2026-02-01,0,0,0,0,0,0,0,0,0,0,0,0,0,0');
    expect(lines[23]).toBe('2026-02-03,3000,1,3000,0,0,0,0,0,0,0,0,0,0,0');
    expect(lines.slice(49)).toEqual([
      '', '[채널별 월 합계 — 결제수단과 별도]', '주문 채널,주문 건수,순매출', '웹 주문,2,7000', 'POS,1,3000',
      '', '[일자·채널별 매출]', '날짜,주문 채널,주문 건수,순매출', '2026-02-03,POS,1,3000', '2026-02-10,웹 주문,2,7000', '2026-02-10,POS,0,0',
      '', '[품목별 매출]', '상품명,수량,매출액', '카페라떼,2,7000', "'=1+1,1,3000", '"쿠키, ""대""",1,0',
    ]);
    expect(query.rpc).toHaveBeenCalledWith('get_top_products', expect.objectContaining({ p_limit: 1000, p_start: '2026-02-01T00:00:00+09:00', p_end: '2026-03-01T00:00:00+09:00' }));
  });

  it.each([
    ['no credentials', null, '매출 조회 권한이 없습니다. 관리자 계정으로 다시 로그인해 주세요.'],
    ['a failing product read', { get_top_products: new Error('down') }, '품목별 매출 조회 실패: down'],
  ])('refuses the export with %s', async (_case, answers, text) => {
    const query = answers ? queryOf({ pos_get_daily_tender_channel_breakdown: monthOf('2026-02', {}), ...answers }) : null;
    await expect(buildMonthlyCsv(query, '2026-02')).rejects.toThrow(text);
  });
});

describe('day settlement report', () => {
  const context = { storeName: null, cashierName: '이서연', printedAt: new Date('2026-03-14T12:34:00Z') };

  it('keeps a negative expected cash and has no drawer count', async () => {
    const row = day('2026-03-14', 4500, 0, [['pos', 1, 4500]]);
    row.settlement.expected_cash = -2000;
    const data = await buildDaySettlementReport(queryOf({ pos_get_daily_tender_channel_breakdown: [row] }), '2026-03-14', context);
    expect(data).toMatchObject({ business_date: '2026-03-14', closed_at: '21:34', expected_close_cash: -2000, total_sales: 4500, terminals: [{ label: 'POS', order_count: 1, total_sales: 4500 }] });
    expect(['store_name', 'store_branch', 'actual_close_cash', 'cash_counts', 'cash_diff'].filter((key) => key in data)).toEqual([]);
  });

  it('refuses figures that do not add up, naming the day report', async () => {
    const row = day('2026-03-14', 4500);
    row.settlement.card_vendor_expected = 1;
    await expect(buildDaySettlementReport(queryOf({ pos_get_daily_tender_channel_breakdown: [row] }), '2026-03-14', context)).rejects.toThrow(/^일 정산 항등식 불일치: 카드사 승인 예상/);
  });
});
