// Turns a paid counter sale into exactly one order: committed to the hosted
// database under its client order id (recovered by reading that id back when
// the answer is lost), or kept durably in the offline order queue when the
// database cannot be reached or the outcome stays unknown, the replay carrying
// the same id so that the database makes the order at most once. The answer
// never claims an order that is neither committed nor stored durably.
import { commitOrderWithRecovery } from '../payment/orderCommit';
import { dbErrorText, isTransientDbError } from '../db/errors';
import type { OfflineOrderEntry } from '../offline/offlineEntries';
import type { ReplayAnswer } from '../offline/offlineOrderQueue';
import { registerPendingPagerSave } from '../orders/pagerRegistry';
import { queueOrderFromCounterOrder, type CounterOrderRequest, type QueueOrder } from '../orders/queueOrder';
import { readOrderReceiptSnapshot, readPostpayStampClaim, type OrderReceiptSnapshot, type PostpayStampClaim } from '../orders/receiptSnapshot';
import { isUuid } from '../rules/ids';
import { isPlainObject } from '../rules/values';
import type { CreatePosOrderArgs } from '../ordering/checkout';
import type { GifticonRedemption } from '../ordering/pricing';
import type { OrderDeduction } from '../giftVouchers/recordOnly';
import { orderDisplayNumber } from '../orders/orderNumber';

export const NO_STORE_ERROR = '연결된 매장 ID가 없습니다';
export const NO_DEVICE_TOKEN_ERROR = '단말 주문 권한이 만료되었습니다. 매장을 다시 연결해 주세요.';
export const GIFT_GATE_ERROR = '기프티콘 선차감 승인 메타가 완전하지 않아 주문을 생성하지 않았습니다.';
export const GIFT_AMBIGUOUS_ERROR =
  '기프티콘 주문 반영 여부를 확인할 수 없습니다. 승인/쿠폰을 자동 취소하거나 다시 결제하지 말고 주문내역을 대조해 주세요.';
export const GIFT_UNREACHABLE_ERROR = '기프티콘 결제 기록을 서버에 확인할 수 없습니다. 승인/쿠폰을 자동 취소합니다.';
export const OFFLINE_SAVE_FAILED_ERROR =
  'OFFLINE_ORDER_DURABLE_SAVE_FAILED: 주문을 안전하게 저장하지 못했습니다. 자동 취소하지 말고 결제 내역을 확인해 주세요.';
export const IDENTITY_MISMATCH = 'ORDER_COMMIT_RECOVERY_IDENTITY_MISMATCH';
export const PAGER_ASSIGNMENT_PENDING = 'PAGER_ASSIGNMENT_PENDING';
export const PAGER_ASSIGNMENT_RETRY = 'PAGER_ASSIGNMENT_RETRY';
const GIFT_SUCCESS_CODE = '0000';

export interface CreatePosOrderResult {
  success: boolean;
  error?: string;
  orderNumber?: string | null;
  orderId?: string | null;
  clientOrderId?: string;
  stamp?: unknown;
  receiptSnapshot?: OrderReceiptSnapshot | null;
  postpayStampClaim?: PostpayStampClaim | null;
  offline?: boolean;
  kitchenTicketPrinted?: boolean;
  commitAmbiguous?: boolean;
  [field: string]: unknown;
}

export type Rpc = (name: string, args: Record<string, unknown>) => Promise<{ data: unknown; error: unknown }>;

export interface CounterOrderContext {
  storeId: string | null;
  staffId: string | null;
  deviceOrderToken: string | null;
  operatorToken: string | null;
  deviceId: string;
}

export interface CreatePosOrderDeps {
  rpc: Rpc;
  context: CounterOrderContext;
  /** True when the connectivity monitor has settled on offline. */
  isOffline(): boolean;
  orderPrefix(): string;
  /** The store's pager flag, read again from its row. */
  pagerEnabled(storeId: string): Promise<boolean>;
  addOfflineOrder(entry: OfflineOrderEntry): Promise<void>;
  /** Display numbers in use: the queued offline orders' and the orders shown in the queue. */
  usedDisplayNumbers(): ReadonlySet<string>;
  /** Lists the order in the queue and tickets it (unless told not to). */
  addCounterOrder(order: QueueOrder, clientOrderId: string | undefined, skipKitchenTicket: boolean): Promise<boolean>;
  openPagerDialog(orderId: string, orderNumber: string, offline: boolean): Promise<number | null>;
  /** True when the prepaid print setting leaves the kitchen ticket out. */
  prepaidKitchenTicketOff(): boolean;
  randomUUID(): string;
  random(): number;
  sleep(ms: number): Promise<void>;
  /** Queues the gift voucher deduction of a created order and records it at the voucher company. */
  recordGiftDeduction?(orderId: string, deduction: OrderDeduction): Promise<unknown>;
}

// ---------------------------------------------------------------- gift voucher gate

/** The reason a gift-voucher order may not be made, or null. */
export function giftGateRefusal(redemption: GifticonRedemption, cardInfo: unknown): string | null {
  const r = redemption as unknown as Record<string, unknown>;
  const blank = (value: unknown) => typeof value !== 'string' || value.trim() === '';
  if (r.alreadyRedeemed !== true) return 'NOT_REDEEMED';
  if (blank(r.brandAuthCode)) return 'MISSING_BRAND_AUTH_CODE';
  if (blank(r.originalAuthCode)) return 'MISSING_ORIGINAL_AUTH_CODE';
  if (r.resultCode !== GIFT_SUCCESS_CODE) return 'RESULT_CODE_NOT_SUCCESS';
  const audit = isPlainObject(cardInfo) && isPlainObject(cardInfo.inumber_redemption_audit) ? cardInfo.inumber_redemption_audit : null;
  if (!audit) return 'MISSING_AUDIT';
  if (audit.status !== 'record_only_pending') return 'AUDIT_STATUS_MISMATCH';
  const pairs: Array<[string, string, string]> = [
    ['coupon_num', 'couponNum', 'AUDIT_COUPON_NUM_MISMATCH'],
    ['comp_code', 'compCode', 'AUDIT_COMP_CODE_MISMATCH'],
    ['coupon_type', 'couponType', 'AUDIT_COUPON_TYPE_MISMATCH'],
    ['amount', 'amount', 'AUDIT_AMOUNT_MISMATCH'],
    ['brand_auth_code', 'brandAuthCode', 'AUDIT_BRAND_AUTH_CODE_MISMATCH'],
    ['original_auth_code', 'originalAuthCode', 'AUDIT_ORIGINAL_AUTH_CODE_MISMATCH'],
  ];
  for (const [auditKey, key, reason] of pairs) if (audit[auditKey] !== r[key]) return reason;
  if (audit.result_code !== GIFT_SUCCESS_CODE) return 'AUDIT_RESULT_CODE_NOT_SUCCESS';
  return null;
}

// ---------------------------------------------------------------- request shaping

interface DbLine {
  menu_id: string | null;
  menu_name: string;
  quantity: number;
  unit_price: number;
  total_price: number;
  selected_options: unknown[];
  special_request: string;
}

function dbLines(items: unknown[]): DbLine[] {
  return items.map((value) => {
    const line = isPlainObject(value) ? value : {};
    return {
      menu_id: isUuid(line.menu_id) ? line.menu_id : null,
      menu_name: typeof line.menu_name === 'string' ? line.menu_name : '',
      quantity: typeof line.quantity === 'number' ? line.quantity : 0,
      unit_price: typeof line.unit_price === 'number' ? line.unit_price : 0,
      total_price: typeof line.total_price === 'number' ? line.total_price : 0,
      selected_options: Array.isArray(line.selected_options) ? line.selected_options : [],
      special_request: typeof line.special_request === 'string' ? line.special_request : '',
    };
  });
}

const dbMethod = (method: string) => (method === 'easy' ? 'card' : method);
const pickupOf = (pickupType: string | null | undefined) => (pickupType === 'takeout' ? 'takeout' : 'store');
const orNull = <T>(value: T | null | undefined): T | null => (value === undefined || value === null || value === '' ? null : value);
const tail8 = (text: string) => text.slice(-8);

/** "OFF-" and three digits, drawn again while the number is already in use here. */
export function offlineDisplayNumber(random: () => number, used: ReadonlySet<string>): string {
  for (let draw = 0; draw < 5000; draw++) {
    const number = `OFF-${String(1 + Math.floor(random() * 999)).padStart(3, '0')}`;
    if (!used.has(number)) return number;
  }
  // All 999 taken (never in practice): the first free one in order, else a repeat.
  for (let n = 1; n <= 999; n++) {
    const number = `OFF-${String(n).padStart(3, '0')}`;
    if (!used.has(number)) return number;
  }
  return `OFF-${String(1 + Math.floor(random() * 999)).padStart(3, '0')}`;
}

function counterRequest(args: CreatePosOrderArgs): CounterOrderRequest {
  const lines = (args.kitchenPrintItems ?? args.items) as CounterOrderRequest['items'];
  return {
    items: lines,
    total: args.total,
    payment_method: args.paymentMethod,
    pickup_type: pickupOf(args.pickupType),
    card_info: isPlainObject(args.cardInfo) ? args.cardInfo : null,
  };
}

// ---------------------------------------------------------------- creation

export async function createPosOrder(args: CreatePosOrderArgs, deps: CreatePosOrderDeps): Promise<CreatePosOrderResult> {
  if (args.inumberRedemption) {
    const reason = giftGateRefusal(args.inumberRedemption, args.cardInfo);
    if (reason) {
      console.warn('[POS] inumber order gate rejected', reason);
      return { success: false, error: GIFT_GATE_ERROR };
    }
  }
  const { storeId, deviceOrderToken, staffId } = deps.context;
  if (!storeId) return { success: false, error: NO_STORE_ERROR };
  if (!deviceOrderToken) return { success: false, error: NO_DEVICE_TOKEN_ERROR };

  const orderPrefix = deps.orderPrefix();
  const clientOrderId = args.clientOrderId || deps.randomUUID();
  const pagerOn = await deps.pagerEnabled(storeId).catch(() => false);
  const skipKitchen = args.skipKitchenPrint || (args.paymentMethod === 'store_prepaid' && deps.prepaidKitchenTicketOff());
  const items = dbLines(args.items);

  const offlinePath = async (commitMayExist: boolean): Promise<CreatePosOrderResult> => {
    if (args.inumberRedemption) {
      return commitMayExist
        ? { success: false, commitAmbiguous: true, clientOrderId, error: GIFT_AMBIGUOUS_ERROR }
        : { success: false, error: GIFT_UNREACHABLE_ERROR };
    }
    const displayNumber = offlineDisplayNumber(deps.random, deps.usedDisplayNumbers());
    const entry: OfflineOrderEntry = {
      id: clientOrderId,
      createdAt: new Date().toISOString(),
      params: {
        storeId,
        deviceOrderToken,
        staffId: staffId ?? undefined,
        items,
        subtotal: args.subtotal,
        discount: args.discount,
        total: args.total,
        paymentMethod: dbMethod(args.paymentMethod),
        userId: args.userId ?? null,
        cardInfo: args.cardInfo ?? null,
        orderPrefix,
        barcodeCode: orNull(args.barcodeCode) ?? undefined,
        printedCode: orNull(args.printedCode) ?? undefined,
        userCouponCode: orNull(args.userCouponCode),
        pickupType: pickupOf(args.pickupType),
        pagerRequired: pagerOn,
        stampCouponIds: args.stampCouponIds ?? [],
        offlineDisplayNumber: displayNumber,
      },
      syncAttempts: 0,
    };
    try {
      await deps.addOfflineOrder(entry);
    } catch (failure) {
      console.error('[POS 오프라인 큐] 주문 영속 저장 실패', failure);
      return { success: false, commitAmbiguous: true, clientOrderId, error: OFFLINE_SAVE_FAILED_ERROR };
    }
    const order = queueOrderFromCounterOrder(counterRequest(args), { order_number: displayNumber });
    if (pagerOn) {
      // A receipt or ticket of this order asking for its pager waits for the staff member's entry.
      const saving = deps.openPagerDialog(clientOrderId, displayNumber, true).catch(() => null);
      registerPendingPagerSave(clientOrderId, saving);
      registerPendingPagerSave(displayNumber, saving);
    }
    // The queue lists it, remembers the client order id as accepted here and tickets it.
    void deps.addCounterOrder(order, clientOrderId, skipKitchen).catch((failure) => {
      console.error('Offline pager kitchen print failed', failure);
    });
    return { success: true, orderNumber: displayNumber, offline: true, kitchenTicketPrinted: true, clientOrderId };
  };

  if (deps.isOffline()) {
    console.warn('[POS] Supabase offline 확정 — RPC 우회, 로컬 큐로 직행');
    return offlinePath(false);
  }

  let committed: Record<string, unknown> | null = null;
  try {
    const outcome = await commitOrderWithRecovery({
      invoke: () =>
        deps.rpc('pos_create_order', {
          p_store_id: storeId,
          p_staff_id: staffId,
          p_items: items,
          p_subtotal: args.subtotal,
          p_discount: args.discount,
          p_total: args.total,
          p_payment_method: dbMethod(args.paymentMethod),
          p_user_id: args.userId ?? null,
          p_card_info: args.cardInfo ?? null,
          p_used_points: 0,
          p_prepaid_card_id: null,
          p_order_prefix: orderPrefix,
          p_client_order_id: clientOrderId,
          p_barcode_code: orNull(args.barcodeCode),
          p_pickup_type: pickupOf(args.pickupType),
          p_printed_code: orNull(args.printedCode),
          p_user_coupon_code: orNull(args.userCouponCode),
          p_stamp_coupon_ids: args.stampCouponIds ?? [],
          p_device_order_token: deviceOrderToken,
          p_device_id: deps.context.deviceId,
          // The member at the counter: a member's order earns its stamps only with it.
          p_operator_token: deps.context.operatorToken,
        }),
      lookup: async () => {
        const { data, error } = await deps.rpc('pos_read_order', {
          p_store_id: storeId,
          p_client_order_id: clientOrderId,
          p_device_order_token: deviceOrderToken,
          p_operator_token: deps.context.operatorToken,
          p_device_id: deps.context.deviceId,
          p_staff_id: staffId,
        });
        if (error) throw error;
        if (!isPlainObject(data)) return null;
        if (data.channel !== 'pos' || data.total !== args.total) throw new Error(IDENTITY_MISMATCH);
        return {
          success: true,
          order_id: data.id,
          order_number: data.order_number,
          display_number: data.display_number,
          receipt_snapshot: data.receipt_snapshot,
          postpay_stamp_claim: data.postpay_stamp_claim ?? null,
          stamp: { success: false, added: 0, current_count: 0, target_count: 0, is_completed: false, duplicate: true },
        };
      },
      failureFallbackMessage: '주문 생성 실패',
      onLookupError: (failure) => console.warn('[POS] order commit recovery lookup failed:', failure),
    });

    if (outcome.kind === 'failed') {
      return { success: false, error: typeof outcome.error === 'string' ? outcome.error : dbErrorText(outcome.error), clientOrderId };
    }
    if (outcome.kind === 'ambiguous') {
      console.warn('[POS] order commit status ambiguous — durable idempotent replay queued:', tail8(clientOrderId), outcome.error);
      return offlinePath(outcome.commitMayExist);
    }
    committed = isPlainObject(outcome.result) ? outcome.result : {};
    if (outcome.recovered) console.info('[POS] recovered committed order by client_order_id:', tail8(clientOrderId));
    return await finishCommitted(committed);
  } catch (failure) {
    console.error('[POS] createPosOrder exception:', failure);
    if (committed) return answerOf(committed, null);
    if (isTransientDbError(failure)) {
      console.warn('[POS] escaped transport ambiguity — durable idempotent replay queued');
      return offlinePath(true);
    }
    return { success: false, error: failure instanceof Error ? failure.message : String(failure) };
  }

  function answerOf(answer: Record<string, unknown>, snapshot: OrderReceiptSnapshot | null): CreatePosOrderResult {
    const usedStampCoupons = (args.stampCouponIds ?? []).length > 0;
    const claim = readPostpayStampClaim(answer.postpay_stamp_claim) ?? snapshot?.postpay_stamp_claim ?? null;
    const orderNumber = orNull(orderDisplayNumber(answer));
    return {
      success: true,
      orderNumber,
      orderId: orNull(answer.order_id as string),
      clientOrderId,
      stamp: usedStampCoupons ? null : (answer.stamp ?? null),
      receiptSnapshot: snapshot,
      postpayStampClaim: claim,
    };
  }

  async function finishCommitted(answer: Record<string, unknown>): Promise<CreatePosOrderResult> {
    const orderId = orNull(answer.order_id as string);
    let snapshot = readOrderReceiptSnapshot(answer.receipt_snapshot);
    if (!snapshot && orderId) snapshot = await fetchSnapshot(orderId);
    if ((args.stampCouponIds ?? []).length > 0 && isPlainObject(answer.stamp) && Number(answer.stamp.added) > 0) {
      console.warn('[POS] 서버가 스탬프 쿠폰 사용 주문에 적립 결과를 반환했습니다. 영수증 표기를 차단합니다.');
    }
    const result = answerOf(answer, snapshot);
    if (args.inumberRedemption && orderId) void deps.recordGiftDeduction?.(orderId, args.inumberRedemption as unknown as OrderDeduction);
    const number = result.orderNumber;
    if (pagerOn && orderId && number) registerPendingPagerSave(orderId, deps.openPagerDialog(orderId, String(number), false).catch(() => null));
    if (number) {
      const order = queueOrderFromCounterOrder(counterRequest(args), {
        order_number: String(number),
        order_id: orderId,
        receiptSnapshot: snapshot,
        postpayStampClaim: result.postpayStampClaim,
      });
      void deps.addCounterOrder(order, clientOrderId, skipKitchen).then(
        (printed) => printed || console.warn('POS 주방 티켓 인쇄 실패:', number),
        (failure) => console.warn('POS 주방 티켓 인쇄 실패:', number, failure),
      );
    }
    return result;
  }

  async function fetchSnapshot(orderId: string): Promise<OrderReceiptSnapshot | null> {
    const waits = [0, 200, 300];
    for (let attempt = 0; attempt < waits.length; attempt++) {
      if (waits[attempt]) await deps.sleep(waits[attempt]!);
      try {
        const { data, error } = await deps.rpc('pos_get_order_receipt_snapshot', {
          p_store_id: storeId,
          p_order_id: orderId,
          p_device_order_token: deviceOrderToken,
          p_operator_token: deps.context.operatorToken,
          p_device_id: deps.context.deviceId,
          p_staff_id: staffId,
        });
        if (error) throw error;
        const snapshot = readOrderReceiptSnapshot(data);
        if (snapshot) return snapshot;
      } catch (failure) {
        if (attempt === waits.length - 1) console.warn('[POS] canonical receipt fetch failed after commit:', tail8(orderId), dbErrorText(failure));
      }
    }
    return null;
  }
}

// ---------------------------------------------------------------- offline replay

/** Creates one queued order in the database, under its queued id. */
export async function replayOfflineOrder(entry: OfflineOrderEntry, rpc: Rpc, context: CounterOrderContext): Promise<ReplayAnswer> {
  const p = entry.params;
  const token = context.deviceOrderToken ?? p.deviceOrderToken ?? null;
  const { data, error } = await rpc('pos_create_order', {
    p_store_id: p.storeId,
    p_staff_id: p.staffId,
    p_items: p.items,
    p_subtotal: p.subtotal,
    p_discount: p.discount,
    p_total: p.total,
    p_payment_method: p.paymentMethod,
    p_user_id: p.userId ?? null,
    p_card_info: p.cardInfo ?? null,
    p_used_points: 0,
    p_prepaid_card_id: null,
    p_order_prefix: p.orderPrefix ?? null,
    p_client_order_id: entry.id,
    p_barcode_code: p.barcodeCode ?? null,
    p_pickup_type: p.pickupType === 'takeout' ? 'takeout' : 'store',
    p_printed_code: p.printedCode ?? null,
    p_user_coupon_code: p.userCouponCode ?? null,
    p_stamp_coupon_ids: p.stampCouponIds ?? [],
    p_device_order_token: token,
    p_device_id: context.deviceId,
    p_operator_token: context.operatorToken,
  });
  if (error) return { success: false, error: dbErrorText(error), failure: error };
  const answer = isPlainObject(data) ? data : {};
  if (answer.success === true && p.pagerRequired === true) {
    if (typeof p.pagerNumber !== 'number') return { success: false, error: PAGER_ASSIGNMENT_PENDING };
    const saved = await rpc('terminal_set_pager_number', {
      p_store_id: p.storeId,
      p_order_id: answer.order_id,
      p_pager_number: p.pagerNumber,
      p_device_order_token: token,
      p_operator_token: context.operatorToken,
      p_device_id: context.deviceId,
      p_staff_id: context.staffId,
    }).catch(() => ({ data: null, error: true }));
    const confirmed =
      !saved.error &&
      isPlainObject(saved.data) &&
      saved.data.success === true &&
      saved.data.pager_number === p.pagerNumber &&
      saved.data.table_number === String(p.pagerNumber);
    if (!confirmed) return { success: false, error: PAGER_ASSIGNMENT_RETRY };
  }
  const error_ = typeof answer.error === 'string' ? answer.error : null;
  if (answer.success === true) console.info(`[오프라인 큐] 동기화 완료: ${entry.id} → ${String(answer.order_number)}`);
  return { success: answer.success === true, orderNumber: (answer.order_number as string) ?? null, error: error_, failure: error_ };
}
