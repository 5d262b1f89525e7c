// Today's figures of the business day, and the interim cash snapshot that a
// staff switch hands from the main layout to the login screen.
import { kstDateKey } from '../rules/kstDates';
import type { ExpectedCash } from './dayDrawer';
import { isFiniteNumber, isPlainObject } from '../rules/values';

export type BusinessStatus = 'open' | 'closed';

export interface TodaySummary {
  date: string;
  openedAt: string | null;
  closedAt: string | null;
  openingCash: number;
  totalSales: number;
  totalOrders: number;
  cashSales: number;
  cardSales: number;
  easySales: number;
  prepaidSales: number;
  pointSales: number;
  groupB2bSales: number;
  discountTotal: number;
  gifticonDiscount: number;
  stampDiscount: number;
  refundAmount: number;
  refundCount: number;
  cashRefund: number;
  cardRefund: number;
  easyRefund: number;
  avgOrderAmount: number;
  topItems: Array<{ name: string; qty: number; sales: number }>;
  hourlySales: Array<{ hour: number; sales: number; orders: number }>;
  /** After a close: what the drawer should have held, as the close counted it (the drawer's own cash in and out). */
  drawerExpectedCash?: number;
  /** After a close: the counted cash minus the drawer's expected cash. */
  drawerCashDiff?: number;
  /** After a close, when the server gives it: the business date's expected cash by the sales figures (refunds on their orders' date). */
  salesDateExpectedCash?: number;
}

/** Today (in Korea) with no times, every amount 0 and both lists empty. */
export function emptyTodaySummary(now: number = Date.now()): TodaySummary {
  return {
    date: kstDateKey(now),
    openedAt: null,
    closedAt: null,
    openingCash: 0,
    totalSales: 0,
    totalOrders: 0,
    cashSales: 0,
    cardSales: 0,
    easySales: 0,
    prepaidSales: 0,
    pointSales: 0,
    groupB2bSales: 0,
    discountTotal: 0,
    gifticonDiscount: 0,
    stampDiscount: 0,
    refundAmount: 0,
    refundCount: 0,
    cashRefund: 0,
    cardRefund: 0,
    easyRefund: 0,
    avgOrderAmount: 0,
    topItems: [],
    hourlySales: [],
  };
}

/** Navigation state key under which the login screen receives the snapshot. */
export const STAFF_SWITCH_SETTLEMENT_KEY = 'staffSwitchSettlement';

export interface StaffSwitchSettlement {
  version: 1;
  status: BusinessStatus;
  capturedAt: string;
  openedAt: string | null;
  closedAt: string | null;
  openingCash: number;
  cashSales: number;
  cashRefund: number;
  totalOrders: number;
  /** The drawer's expected cash as the close counts it; null: shown as the estimate (float plus cash sales), marked. */
  drawerExpectedCash: number | null;
  /** Whether today's figures had been read when the snapshot was taken; if not, `figuresError` is why (null: still reading). */
  figuresRead: boolean;
  figuresError: string | null;
}

/** What the holder knew of today's figures when the staff switched. */
export interface FiguresAtSwitch {
  read: boolean;
  error: string | null;
  expected: ExpectedCash;
}

export function buildStaffSwitchSettlement(status: BusinessStatus, summary: TodaySummary, figures: FiguresAtSwitch, now: number): StaffSwitchSettlement {
  return {
    version: 1,
    status,
    capturedAt: new Date(now).toISOString(),
    openedAt: summary.openedAt,
    closedAt: summary.closedAt,
    openingCash: summary.openingCash,
    cashSales: summary.cashSales,
    cashRefund: summary.cashRefund,
    totalOrders: summary.totalOrders,
    drawerExpectedCash: figures.expected.estimated ? null : figures.expected.amount,
    figuresRead: figures.read,
    figuresError: figures.read ? null : figures.error,
  };
}

const parsesAsDate = (value: unknown) => typeof value === 'string' && Number.isFinite(Date.parse(value));
const nullOrDate = (value: unknown) => value === null || parsesAsDate(value);

/**
 * The snapshot when the value is a valid one; anything else counts as absent.
 * A snapshot without the drawer's figure or the read state (taken before they
 * were kept) shows the estimate, as read.
 */
export function readStaffSwitchSettlement(value: unknown): StaffSwitchSettlement | null {
  if (!isPlainObject(value)) return null;
  const { version, status, capturedAt, openedAt, closedAt, openingCash, cashSales, cashRefund, totalOrders } = value;
  const { drawerExpectedCash = null, figuresRead = true, figuresError = null } = value;
  if (version !== 1 || (status !== 'open' && status !== 'closed') || !parsesAsDate(capturedAt)) return null;
  if (!nullOrDate(openedAt) || !nullOrDate(closedAt)) return null;
  if (!isFiniteNumber(openingCash) || !isFiniteNumber(cashSales) || !isFiniteNumber(cashRefund) || !isFiniteNumber(totalOrders)) return null;
  if (openingCash < 0 || cashRefund < 0 || totalOrders < 0) return null;
  if ((drawerExpectedCash !== null && !isFiniteNumber(drawerExpectedCash)) || typeof figuresRead !== 'boolean') return null;
  if (figuresError !== null && typeof figuresError !== 'string') return null;
  return {
    version,
    status,
    capturedAt: capturedAt as string,
    openedAt: openedAt as string | null,
    closedAt: closedAt as string | null,
    openingCash,
    cashSales,
    cashRefund,
    totalOrders,
    drawerExpectedCash,
    figuresRead,
    figuresError,
  };
}

/** What the drawer should hold: the drawer's figure when the snapshot has it, else the estimate (the opening cash plus the net cash sales, never below 0). */
export function expectedDrawerAmount(settlement: Pick<StaffSwitchSettlement, 'openingCash' | 'cashSales' | 'drawerExpectedCash'>): ExpectedCash {
  if (settlement.drawerExpectedCash !== null) return { amount: settlement.drawerExpectedCash, estimated: false };
  return { amount: Math.max(0, settlement.openingCash + settlement.cashSales), estimated: true };
}
