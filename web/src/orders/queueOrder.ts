// The record in which the order queue holds every order, built from a
// database row, from a counter order just taken here, or from a LAN bus
// "order_created" message; and the pager numbers such orders carry.
import { learnPagerNumber } from './pagerRegistry';
import { readOrderReceiptSnapshot, readPostpayStampClaim, type OrderReceiptSnapshot, type PostpayStampClaim } from './receiptSnapshot';
import { isFiniteNumber, isPlainObject, textOf } from '../rules/values';
import { orderDisplayNumber } from './orderNumber';

export type QueueChannel = 'app' | 'kiosk' | 'pos' | 'table';
export const QUEUE_CHANNELS: readonly QueueChannel[] = ['app', 'kiosk', 'pos', 'table'];
export type DbStatus = 'pending' | 'accepted' | 'preparing' | 'ready' | 'completed' | 'cancelled' | 'refunded';
const DB_STATUSES: readonly string[] = ['accepted', 'preparing', 'ready', 'completed', 'cancelled', 'refunded'];
export const CLOSED_STATUSES: readonly string[] = ['completed', 'cancelled', 'refunded'];

export interface QueueItem {
  name: string;
  qty: number;
  options: string;
  unitPrice?: number;
}

export interface QueuePayment {
  method: string | null;
  amount: number | null;
  paidAt: string | null;
  cardInfo: Record<string, unknown> | null;
  cardNo: string | null;
  cardName: string | null;
  approvalNo: string | null;
  transactionId: string | null;
  transactionDate: string | null;
  cardLast4: string | null;
}

export interface QueueOrder {
  id: string;
  clientOrderId?: string;
  dbId?: string;
  dbStatus: DbStatus;
  channel: QueueChannel;
  pickupType: string;
  tableNumber: string | null;
  vibrationBellNumber: number | null;
  estimatedMinutes?: number;
  requestedPickupMinutes: number;
  customerRequest?: string;
  customerName?: string;
  customerPhone?: string;
  orderLanguage?: 'ko' | 'en' | 'zh' | 'ja';
  status: 'pending' | 'completed';
  items: QueueItem[];
  totalAmount: number;
  payment: QueuePayment | null;
  receiptSnapshot: OrderReceiptSnapshot | null;
  postpayStampClaim: PostpayStampClaim | null;
  createdAt: number;
  statusChangedAt: number;
  rowUpdatedAt?: string;
  /**
   * Taken from the LAN bus while the database did not hold it yet (a kiosk
   * that lost the internet but still reaches this POS): shown and ticketed,
   * marked until the database has it.
   */
  unconfirmed?: boolean;
}

type Row = Record<string, unknown>;

const nonEmpty = (value: unknown): string | undefined => {
  const text = typeof value === 'string' ? value.trim() : '';
  return text ? text : undefined;
};

const timeOf = (value: unknown): number => {
  const ms = typeof value === 'string' || typeof value === 'number' ? new Date(value).getTime() : NaN;
  return Number.isFinite(ms) ? ms : Date.now();
};

// ---------------------------------------------------------------- pager numbers

/** The pager number a text holds: 1 to 4 digits, 1 to 9999; else null. */
export function pagerNumberOf(text: unknown): number | null {
  const trimmed = typeof text === 'string' ? text.trim() : typeof text === 'number' ? String(text) : '';
  if (!/^\d{1,4}$/.test(trimmed)) return null;
  const value = Number(trimmed);
  return value >= 1 && value <= 9999 ? value : null;
}

export const pagerNumberLabel = (number: number) => `진동벨 ${number}번`;

/**
 * The place of a counter order on its kitchen ticket: "매장" or "포장", then
 * " / " and the pager label when a number came, then "-오프라인" while the
 * order waits in the offline queue.
 */
export function counterPlaceText(pickupType: string, pager: number | null, offline: boolean): string {
  const base = pickupType === 'store' ? '매장' : '포장';
  return `${base}${pager !== null ? ` / ${pagerNumberLabel(pager)}` : ''}${offline ? '-오프라인' : ''}`;
}

/** Counter and kiosk orders picked up at the counter carry their pager number as the table number. */
export function orderPagerNumber(channel: string, pickupType: string, tableNumber: unknown): number | null {
  if ((channel !== 'pos' && channel !== 'kiosk') || pickupType === 'table') return null;
  return typeof tableNumber === 'string' ? pagerNumberOf(tableNumber) : null;
}

/**
 * The place of an order as tickets show it: "테이블 5", "매장", "포장", and
 * for counter and kiosk orders "/진동벨 " and the pager text after it.
 */
export function orderTypeText(pickupType: string, tableOrPager: string | null | undefined, channel: string): string {
  const text = (tableOrPager ?? '').trim();
  if (pickupType === 'table') return text ? `테이블 ${text}` : '매장';
  const base = pickupType === 'takeout' || pickupType === 'delivery' ? '포장' : '매장';
  return (channel === 'kiosk' || channel === 'pos') && text ? `${base}/진동벨 ${text}` : base;
}

// ---------------------------------------------------------------- phones

/**
 * A phone as a kitchen ticket shows it: grouped, with the middle group
 * hidden. Numbers of other lengths keep only their last four digits, so that
 * no number of any length reaches paper whole.
 */
export function maskedOrderPhone(value: unknown): string | undefined {
  const text = nonEmpty(value);
  if (!text) return undefined;
  if (text.includes('*')) return text;
  const digits = text.replace(/\D/g, '');
  if (digits.length === 11) return `${digits.slice(0, 3)}-****-${digits.slice(7)}`;
  if (digits.length === 10) return `${digits.slice(0, 3)}-****-${digits.slice(6)}`;
  if (digits.length <= 4) return '****';
  return `****-${digits.slice(-4)}`;
}

// ---------------------------------------------------------------- payments

function firstText(...values: unknown[]): string | null {
  for (const value of values) {
    if (typeof value === 'string' && value !== '') return value;
    if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  }
  return null;
}

/** The card fields of a payment's card information, the terminal's own record first. */
export function cardFields(cardInfo: unknown): Omit<QueuePayment, 'method' | 'amount' | 'paidAt' | 'cardInfo'> {
  const info = isPlainObject(cardInfo) ? cardInfo : {};
  const terminal = isPlainObject(info.kicc_terminal) ? info.kicc_terminal : {};
  return {
    cardNo: firstText(terminal.card_no, info.card_no, info.cardNo),
    cardName: firstText(terminal.card_name, info.card_name, info.cardName),
    approvalNo: firstText(terminal.approval_no, info.approvalNo, info.approval_no),
    transactionId: firstText(terminal.transaction_id, info.transaction_id, info.transactionId),
    transactionDate: firstText(terminal.transaction_date, info.transaction_date, info.transactionDate),
    cardLast4: firstText(info.last4, info.cardLast4),
  };
}

function paymentOfRow(payments: unknown): QueuePayment | null {
  const list = Array.isArray(payments) ? payments : isPlainObject(payments) ? [payments] : [];
  const first = list[0];
  if (!isPlainObject(first)) return null;
  const cardInfo = isPlainObject(first.card_info) ? first.card_info : null;
  return {
    method: typeof first.method === 'string' ? first.method : null,
    amount: isFiniteNumber(first.amount) ? first.amount : null,
    paidAt: typeof first.paid_at === 'string' ? first.paid_at : null,
    cardInfo,
    ...cardFields(cardInfo),
  };
}

// ---------------------------------------------------------------- rows

function itemsOfRow(value: unknown, orderPickupType: string): QueueItem[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isPlainObject).map((item) => {
    const takeoutLine = item.item_pickup_type === 'takeout' && orderPickupType !== 'takeout';
    const options = (Array.isArray(item.selected_options) ? item.selected_options : [])
      .map((option) => (isPlainObject(option) ? textOf(option.choice_name) || textOf(option.name) : ''))
      .filter((name) => name !== '')
      .join(', ');
    const qty = isFiniteNumber(item.quantity) ? item.quantity : 0;
    const unitPrice = isFiniteNumber(item.total_price) && qty !== 0 ? Math.round(item.total_price / qty) : undefined;
    return {
      name: `${takeoutLine ? '[포장] ' : ''}${textOf(item.menu_name)}`,
      qty,
      options,
      ...(unitPrice !== undefined ? { unitPrice } : {}),
    };
  });
}

export const asChannel = (value: unknown): QueueChannel =>
  QUEUE_CHANNELS.includes(value as QueueChannel) ? (value as QueueChannel) : 'pos';

export const dbStatusOf = (value: unknown): DbStatus => (DB_STATUSES.includes(value as string) ? (value as DbStatus) : 'pending');

export const queueStatusOf = (dbStatus: DbStatus): 'pending' | 'completed' =>
  dbStatus === 'ready' || CLOSED_STATUSES.includes(dbStatus) ? 'completed' : 'pending';

const LANGUAGES = ['ko', 'en', 'zh', 'ja'] as const;
export function orderLanguageOf(value: unknown): QueueOrder['orderLanguage'] {
  const text = typeof value === 'string' ? value.trim().toLowerCase() : '';
  return (LANGUAGES as readonly string[]).includes(text) ? (text as QueueOrder['orderLanguage']) : undefined;
}

/** The pager number a row gives, learned by the registry under the row id and its client order id. */
export function learnRowPagerNumber(row: Row): number | null {
  const number = orderPagerNumber(asChannel(row.channel), textOf(row.pickup_type) || 'store', row.table_number);
  if (number !== null) {
    if (typeof row.id === 'string') learnPagerNumber(row.id, number);
    if (typeof row.client_order_id === 'string') learnPagerNumber(row.client_order_id, number);
  }
  return number;
}

/** A database row (snapshot, order read or realtime change) as a queue order. */
export function queueOrderFromRow(row: Row): QueueOrder {
  const vibrationBellNumber = learnRowPagerNumber(row);
  const dbStatus = dbStatusOf(row.status);
  const pickupType = textOf(row.pickup_type) || 'store';
  const updatedAt = typeof row.updated_at === 'string' ? row.updated_at : undefined;
  const createdText = typeof row.created_at === 'string' ? row.created_at : undefined;
  const dbId = typeof row.id === 'string' ? row.id : undefined;
  return {
    id: orderDisplayNumber(row) || textOf(row.id),
    ...(typeof row.client_order_id === 'string' ? { clientOrderId: row.client_order_id } : {}),
    ...(dbId ? { dbId } : {}),
    dbStatus,
    channel: asChannel(row.channel),
    pickupType,
    tableNumber: typeof row.table_number === 'string' && row.table_number !== '' ? row.table_number : null,
    vibrationBellNumber,
    ...(isFiniteNumber(row.estimated_time) ? { estimatedMinutes: row.estimated_time } : {}),
    requestedPickupMinutes: isFiniteNumber(row.requested_pickup_minutes) ? row.requested_pickup_minutes : 0,
    ...(nonEmpty(row.customer_request) ? { customerRequest: textOf(row.customer_request) } : {}),
    ...(nonEmpty(row.customer_name) ? { customerName: nonEmpty(row.customer_name) } : {}),
    ...(maskedOrderPhone(row.customer_phone) ? { customerPhone: maskedOrderPhone(row.customer_phone) } : {}),
    ...(orderLanguageOf(row.order_language) ? { orderLanguage: orderLanguageOf(row.order_language) } : {}),
    status: queueStatusOf(dbStatus),
    items: itemsOfRow(row.order_items, pickupType),
    totalAmount: isFiniteNumber(row.total) ? row.total : 0,
    payment: paymentOfRow(row.payments),
    receiptSnapshot: readOrderReceiptSnapshot(row.receipt_snapshot),
    postpayStampClaim: readPostpayStampClaim(row.postpay_stamp_claim),
    createdAt: timeOf(row.created_at),
    statusChangedAt: timeOf(updatedAt ?? row.created_at),
    ...(updatedAt ?? createdText ? { rowUpdatedAt: updatedAt ?? createdText } : {}),
  };
}

// ---------------------------------------------------------------- counter orders

/** What counter order creation hands over of the order it stored. */
export interface CounterOrderRequest {
  items: Array<{
    menu_name: string;
    quantity: number;
    unit_price?: number;
    total_price?: number;
    selected_options?: Array<{ name?: string }>;
    special_request?: string | null;
  }>;
  total: number;
  payment_method: string;
  pickup_type?: string;
  card_info?: Record<string, unknown> | null;
}

export interface CounterOrderResult {
  order_number?: string | null;
  order_id?: string | null;
  receiptSnapshot?: unknown;
  postpayStampClaim?: unknown;
}

/** A counter order just taken on this POS, as a queue order. */
export function queueOrderFromCounterOrder(request: CounterOrderRequest, result: CounterOrderResult, now = Date.now()): QueueOrder {
  const takeout = request.pickup_type === 'takeout';
  const cardInfo = isPlainObject(request.card_info) ? request.card_info : null;
  return {
    id: nonEmpty(result.order_number) ?? nonEmpty(result.order_id) ?? `pos-${now}`,
    ...(nonEmpty(result.order_id) ? { dbId: nonEmpty(result.order_id) } : {}),
    dbStatus: 'pending',
    channel: 'pos',
    pickupType: takeout ? 'takeout' : 'store',
    tableNumber: null,
    vibrationBellNumber: null,
    requestedPickupMinutes: 0,
    status: 'pending',
    items: request.items.map((line) => {
      const unitPrice =
        line.quantity > 0 && isFiniteNumber(line.total_price) ? Math.round(line.total_price / line.quantity) : line.unit_price;
      return {
        name: `${line.special_request === '포장' && !takeout ? '[포장] ' : ''}${line.menu_name}`,
        qty: line.quantity,
        options: (line.selected_options ?? []).map((option) => option.name ?? '').filter(Boolean).join(', '),
        ...(unitPrice !== undefined ? { unitPrice } : {}),
      };
    }),
    totalAmount: request.total,
    payment: {
      method: request.payment_method,
      amount: request.total,
      paidAt: new Date(now).toISOString(),
      cardInfo,
      ...cardFields(cardInfo),
    },
    receiptSnapshot: readOrderReceiptSnapshot(result.receiptSnapshot),
    postpayStampClaim: readPostpayStampClaim(result.postpayStampClaim),
    createdAt: now,
    statusChangedAt: now,
  };
}

// ---------------------------------------------------------------- LAN orders

/** The largest LAN order the queue takes: more lines than a counter order may have is not an order. */
export const LAN_ORDER_MAX_ITEMS = 200;
const LAN_TEXT_MAX = 200;

const shortText = (value: unknown, max = LAN_TEXT_MAX): string | null =>
  typeof value === 'string' && value.length <= max ? value : null;

/**
 * An "order_created" payload as a queue order, or null when it is not one:
 * a client order id and an order number, a known channel, at most 200 lines
 * each with a name and a whole quantity, and a whole total.
 */
export function queueOrderFromLan(payload: unknown, now = Date.now()): QueueOrder | null {
  if (!isPlainObject(payload)) return null;
  const clientOrderId = nonEmpty(shortText(payload.clientOrderId, 64));
  const id = nonEmpty(shortText(payload.orderNumber, 32));
  if (!clientOrderId || !id || !QUEUE_CHANNELS.includes(payload.channel as QueueChannel)) return null;
  if (!Array.isArray(payload.items) || payload.items.length > LAN_ORDER_MAX_ITEMS) return null;
  if (!Number.isSafeInteger(payload.totalAmount)) return null;
  const items: QueueItem[] = [];
  for (const item of payload.items) {
    if (!isPlainObject(item)) return null;
    const name = shortText(item.name);
    const options = item.options === undefined || item.options === null ? '' : shortText(item.options, 1000);
    if (!name || options === null || !Number.isSafeInteger(item.qty)) return null;
    items.push({ name, qty: item.qty as number, options, ...(Number.isSafeInteger(item.unitPrice) ? { unitPrice: item.unitPrice as number } : {}) });
  }
  const channel = payload.channel as QueueChannel;
  const pickupType = payload.pickupType === 'table' || payload.pickupType === 'store' ? payload.pickupType : 'takeout';
  const tableNumber = shortText(payload.tableNumber, 16) || null;
  const createdAt = timeOf(payload.createdAt);
  return {
    id,
    clientOrderId,
    dbStatus: 'pending',
    channel,
    pickupType,
    tableNumber,
    vibrationBellNumber: orderPagerNumber(channel, pickupType, tableNumber),
    requestedPickupMinutes: 0,
    status: 'pending',
    items,
    totalAmount: payload.totalAmount as number,
    payment: {
      method: shortText(payload.paymentMethod, 32),
      amount: payload.totalAmount as number,
      paidAt: typeof payload.createdAt === 'string' ? payload.createdAt : null,
      cardInfo: null,
      cardNo: null,
      cardName: null,
      approvalNo: null,
      transactionId: null,
      transactionDate: null,
      cardLast4: null,
    },
    receiptSnapshot: null,
    postpayStampClaim: null,
    createdAt,
    statusChangedAt: now,
  };
}

/** The key every memory of the queue uses: the database id, else the display number. */
export const orderKey = (order: Pick<QueueOrder, 'dbId' | 'id'>): string => order.dbId ?? order.id;
