// The replay of one queued order: the order creation sent again under the
// order's own client order id, so that the database makes it at most once,
// and the pager number it was given while queued confirmed on the new order.
import type { SupabaseClient } from '@supabase/supabase-js';
import { isRecord, isUuid } from '../journals/recordChecks';
import { dbErrorText } from '../db/errors';
import type { OfflineOrderEntry } from './offlineEntries';
import type { OfflineReplay, ReplayAnswer } from './offlineOrderQueue';

export interface ReplayContext {
  client: Pick<SupabaseClient, 'rpc'>;
  /** The connection's device order token; the queued one stands in when it is missing. */
  deviceOrderToken: string | null;
  operatorToken: string | null;
  deviceId: string | null;
  staffId: string | null;
  /** Waits for the database session the procedures ride on. */
  awaitSession?: () => Promise<void>;
}

/** The order lines as the procedure takes them: a menu id only when it is a UUID. */
const itemsOf = (items: unknown) =>
  (Array.isArray(items) ? items : []).map((item) => (isRecord(item) ? { ...item, menu_id: isUuid(item.menu_id) ? item.menu_id : null } : item));

export function createOfflineReplay(context: ReplayContext): OfflineReplay {
  return async (entry: OfflineOrderEntry): Promise<ReplayAnswer> => {
    const { params } = entry;
    const deviceOrderToken = context.deviceOrderToken ?? params.deviceOrderToken ?? null;
    await context.awaitSession?.();
    const { data, error } = await context.client.rpc('pos_create_order', {
      p_store_id: params.storeId,
      p_staff_id: params.staffId,
      p_items: itemsOf(params.items),
      p_subtotal: params.subtotal,
      p_discount: params.discount,
      p_total: params.total,
      p_payment_method: params.paymentMethod,
      p_user_id: params.userId ?? null,
      p_card_info: params.cardInfo ?? null,
      p_used_points: 0,
      p_prepaid_card_id: null,
      p_order_prefix: params.orderPrefix ?? null,
      p_client_order_id: entry.id,
      p_barcode_code: params.barcodeCode ?? null,
      p_pickup_type: params.pickupType === 'takeout' ? 'takeout' : 'store',
      p_printed_code: params.printedCode ?? null,
      p_user_coupon_code: params.userCouponCode ?? null,
      p_stamp_coupon_ids: params.stampCouponIds ?? [],
      p_device_order_token: deviceOrderToken,
    });
    if (error) return { success: false, error: dbErrorText(error), failure: error };
    const answer = isRecord(data) ? data : {};
    if (answer.success === true && params.pagerRequired === true) {
      if (params.pagerNumber === undefined || params.pagerNumber === null) return { success: false, error: 'PAGER_ASSIGNMENT_PENDING' };
      const pager = await context.client.rpc('terminal_set_pager_number', {
        p_store_id: params.storeId,
        p_order_id: answer.order_id,
        p_pager_number: params.pagerNumber,
        p_device_order_token: deviceOrderToken,
        p_operator_token: context.operatorToken,
        p_device_id: context.deviceId,
        p_staff_id: context.staffId,
      });
      const confirmed =
        !pager.error && isRecord(pager.data) && pager.data.success === true && Number(pager.data.pager_number) === params.pagerNumber;
      if (!confirmed) return { success: false, error: 'PAGER_ASSIGNMENT_RETRY' };
    }
    if (answer.success === true) console.info(`[오프라인 큐] 동기화 완료: ${entry.id} → ${String(answer.order_number ?? '')}`);
    return {
      success: answer.success === true,
      orderNumber: typeof answer.order_number === 'string' ? answer.order_number : null,
      error: typeof answer.error === 'string' ? answer.error : null,
      failure: answer.error,
    };
  };
}
