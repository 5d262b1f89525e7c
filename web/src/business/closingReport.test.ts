import { describe, expect, it, vi } from 'vitest';
import { zeroCounts } from './cashCounts';
import { buildClosingReport } from './closingReport';
import { SETTLEMENT_COLUMNS } from './settlement';

const CLOSED_AT = new Date('2025-03-14T13:05:00.000Z'); // 22:05 in Korea
const balanced = {
  ...Object.fromEntries(Object.values(SETTLEMENT_COLUMNS).map((column) => [column, 0])),
  total_orders: 2, gross_sales: 11_500, real_discount: 1_000, net_sales: 10_500, discount_total: 1_000,
  cash_sales: 4_500, card_sales: 6_000, card_vendor_expected: 6_000, open_cash: 100_000, expected_cash: 104_500,
  refund_total: 3_000, cash_refund: 3_000, refund_count: 1,
};
const channels = [
  { channel: 'pos', order_count: 2, total_sales: 10_500 },
  { channel: 'kiosk', order_count: 0, total_sales: 0 },
  { channel: 'delivery', order_count: 1, total_sales: 0 },
];

const build = (settlement: Record<string, unknown>, counts?: Record<string, number>, closedAt = CLOSED_AT, drawerExpectedCash?: number) =>
  buildClosingReport({
    rpc: vi.fn(async () => ({ data: [{ sale_date: '2025-03-14', settlement, channels, window_start: '2025-03-14T00:00:00+09:00', window_end: null }], error: null })),
    storeId: 'store',
    businessDate: '2025-03-14',
    closedAt,
    cashierName: '박지호',
    storeName: '미렐룬드 커피 시범점',
    credentials: { operatorToken: 'op', deviceId: 'dev', staffId: 'staff', deviceOrderToken: 'tok' },
    counts,
    drawerExpectedCash,
  });

describe('closing report', () => {
  it('holds the server figures, the counted drawer and its difference, and the channels with sales', async () => {
    const report = await build(balanced, { ...zeroCounts(), '50000': 2, '1000': 4 });
    expect(report).toMatchObject({
      store_name: '미렐룬드 커피 시범점', business_date: '2025-03-14', closed_at: '22:05', cashier: '박지호',
      opening_cash: 100_000, total_sales: 10_500, cash_sales: 4_500, card_sales: 6_000, refund_amount: 3_000,
      expected_close_cash: 104_500, actual_close_cash: 104_000, cash_diff: -500, gross_sales: 11_500, real_discount: 1_000,
      terminals: [{ label: 'POS', order_count: 2, total_sales: 10_500 }, { label: 'delivery', order_count: 1, total_sales: 0 }],
    });
    expect(Object.keys(report)).not.toContain('store_branch');
  });

  it('reports the business day that was closed, not the date of a close after midnight', async () => {
    const report = await build(balanced, undefined, new Date('2025-03-14T15:20:00.000Z')); // 00:20 on the 15th in Korea
    expect(report).toMatchObject({ business_date: '2025-03-14', closed_at: '00:20' });
  });

  it('leaves the drawer lines out when cash was not counted, and never prints a negative expected cash', async () => {
    const report = await build({ ...balanced, expected_cash: -200 });
    expect(report.expected_close_cash).toBe(0);
    for (const key of ['actual_close_cash', 'cash_counts', 'cash_diff']) expect(report).not.toHaveProperty(key);
  });

  it("holds the count against the drawer's expected cash of the close when the close gave one", async () => {
    // The drawer paid back 2,000 today for an order of yesterday: the date's figure does not know it.
    const report = await build(balanced, { ...zeroCounts(), '50000': 2, '1000': 2, '500': 1 }, CLOSED_AT, 102_500);
    expect(report).toMatchObject({ expected_close_cash: 102_500, actual_close_cash: 102_500, cash_diff: 0 });
  });

  it('refuses figures that do not add up', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await expect(build({ ...balanced, card_sales: 5_000 })).rejects.toThrow(
      '마감 정산 항등식 불일치: 결제수단 합(9500) ≠ 순매출(10500) / 카드사 승인 예상 ≠ 매장단말 카드+간편+선불충전(카드, 취소 차감)',
    );
  });
});
