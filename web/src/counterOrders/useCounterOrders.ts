// Counter order creation with this page's connections: the database client,
// the paired store and the logged-in staff member, the connectivity monitor,
// the offline order queue and the shared order queue. While they stay the
// same, the offline queue replays its orders through the same creation.
import { useCallback, useEffect, useRef } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { readLocal } from '../browser/storage';
import { useConnectivity } from '../connectivity/ConnectivityProvider';
import { supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { addOfflineOrder, offlineOrderCount, offlineOrders, startOfflineSync, stopOfflineSync, triggerOfflineSync } from '../offline/offlineQueue';
import type { CreatePosOrderArgs } from '../ordering/checkout';
import { useOrderQueue } from '../orders/OrderQueueProvider';
import { cachedPagerFlag, cachePagerFlag } from '../orders/pagerInput';
import { readPrepaidPrintSettings } from '../printing/printSettings';
import { ORDER_PREFIX_KEY } from '../store/pairingStorage';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { isUuid } from '../rules/ids';
import { sleep } from '../rules/waiting';
import { useGiftRecordOnlyRetry, voucherCompanyAccess } from '../giftVouchers/useGiftVoucherStep';
import { recordOrderDeduction } from '../giftVouchers/recordOnly';
import { createPosOrder, replayOfflineOrder, type CounterOrderContext, type CreatePosOrderResult, type Rpc } from './createPosOrder';

const rpc: Rpc = async (name, args) => {
  const { data, error } = await supabase.rpc(name, args);
  return { data, error };
};

async function readPagerFlag(storeId: string): Promise<boolean> {
  try {
    const { data, error } = await supabase.from('stores').select('kiosk_pager_enabled').eq('id', storeId).maybeSingle();
    if (error || !data) return cachedPagerFlag(storeId);
    const on = (data as { kiosk_pager_enabled?: unknown }).kiosk_pager_enabled === true;
    cachePagerFlag(storeId, on);
    return on;
  } catch {
    return cachedPagerFlag(storeId);
  }
}

export function useCounterOrders(): (args: CreatePosOrderArgs) => Promise<CreatePosOrderResult> {
  const { resolvedStoreId, deviceOrderToken } = useStoreConnection();
  const { staff, operatorToken } = useAuth();
  const connectivity = useConnectivity();
  const queue = useOrderQueue();
  const storeId = isUuid(resolvedStoreId) ? resolvedStoreId : isUuid(staff?.storeId) ? staff.storeId : null;
  const staffId = staff?.id ?? null;
  const context: CounterOrderContext = { storeId, staffId, deviceOrderToken, operatorToken, deviceId: getPosDeviceId() };
  const live = useRef({ context, connectivity, queue });
  live.current = { context, connectivity, queue };

  useOfflineReplay(context);
  useGiftRecordOnlyRetry(storeId, deviceOrderToken);

  return useCallback((args: CreatePosOrderArgs) => {
    const { context, connectivity, queue } = live.current;
    return createPosOrder(args, {
      rpc,
      context,
      isOffline: () => connectivity.state === 'offline',
      orderPrefix: () => readLocal(ORDER_PREFIX_KEY)?.trim() || 'A',
      pagerEnabled: readPagerFlag,
      addOfflineOrder,
      usedDisplayNumbers: () => {
        const used = new Set<string>(live.current.queue.orders.map((order) => order.id));
        for (const entry of offlineOrders()) {
          if (typeof entry.params.offlineDisplayNumber === 'string') used.add(entry.params.offlineDisplayNumber);
        }
        return used;
      },
      addCounterOrder: (order, clientOrderId, skip) => queue.addCounterOrder(order, clientOrderId, skip),
      openPagerDialog: queue.openPagerDialog,
      prepaidKitchenTicketOff: () => !readPrepaidPrintSettings().autoPrintKitchenTicket,
      randomUUID: () => crypto.randomUUID(),
      random: Math.random,
      sleep,
      recordGiftDeduction: (orderId, deduction) =>
        recordOrderDeduction(orderId, deduction, voucherCompanyAccess(context.storeId, context.deviceOrderToken)),
    });
  }, []);
}

/** Registers the offline queue's replay while the store, tokens and staff member stay the same. */
function useOfflineReplay(context: CounterOrderContext) {
  const { storeId, deviceOrderToken, operatorToken, staffId, deviceId } = context;
  const { state } = useConnectivity();
  useEffect(() => {
    if (!storeId || !deviceOrderToken || !operatorToken || !staffId) return;
    const replayContext = { storeId, deviceOrderToken, operatorToken, staffId, deviceId };
    startOfflineSync((entry) => replayOfflineOrder(entry, rpc, replayContext), () => undefined);
    const waiting = offlineOrderCount();
    if (waiting > 0) console.info(`[오프라인 큐] 미동기화 주문 ${waiting}건 — 네트워크 확인 후 자동 동기화 예정`);
    return () => stopOfflineSync();
  }, [storeId, deviceOrderToken, operatorToken, staffId, deviceId]);

  const previous = useRef(state);
  useEffect(() => {
    const was = previous.current;
    previous.current = state;
    if (was === 'offline' && state === 'online') {
      console.info('[POS] Supabase 복구 감지 — 오프라인 큐 즉시 동기화 트리거');
      triggerOfflineSync().catch((failure) => console.warn('[POS 오프라인 큐] 복구 동기화 실패', failure));
    }
  }, [state]);
}
