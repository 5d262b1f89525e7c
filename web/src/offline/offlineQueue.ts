// The page's one offline order queue. An order that leaves it without being
// stored is first recorded in the payment evidence journal, which keeps it
// (natively, inside the shell) until headquarters has taken it.
import { isPositiveAmount, isRecord, isUuid } from '../journals/recordChecks';
import { recordCheckoutEvent } from '../payment/checkoutEvidenceJournal';
import type { OfflineOrderEntry } from './offlineEntries';
import { createOfflineOrderQueue } from './offlineOrderQueue';

const textOr = (value: unknown, fallback: string) => (typeof value === 'string' && value !== '' ? value : fallback);

/** Records an order that leaves the queue unstored as evidence: amount, method, approval and client order id. */
export function keepOfflineOrderEvidence(state: string, entry: OfflineOrderEntry): void {
  const { params } = entry;
  const cardInfo = isRecord(params.cardInfo) ? params.cardInfo : {};
  const terminal = isRecord(cardInfo.kicc_terminal) ? cardInfo.kicc_terminal : cardInfo;
  const result = {
    approval_no: textOr(terminal.approval_no, '') || undefined,
    transaction_id: textOr(terminal.transaction_id, '') || undefined,
    transaction_date: textOr(terminal.transaction_date, '') || undefined,
  };
  recordCheckoutEvent(
    state,
    isPositiveAmount(params.total) ? params.total : 0,
    textOr(params.paymentMethod, 'unknown').slice(0, 32),
    result,
    null,
    isUuid(params.storeId) ? params.storeId : null,
    { clientOrderId: isUuid(entry.id) ? entry.id : null },
  );
  console.error(`[오프라인 큐] 증거로 보관 후 제외(${state}): ${entry.id}`, JSON.stringify(entry));
}

export const offlineOrderQueue = createOfflineOrderQueue({ keepEvidence: keepOfflineOrderEvidence });

export const {
  addOfflineOrder,
  setOfflinePagerNumber,
  removeOfflineOrder,
  dropPrepaidOrdersOfUser,
  offlineOrders,
  offlineOrderCount,
  offlineSyncableCount,
  offlineReviewStatus,
  readOfflineQueueCounts,
  reconcileOfflineQueue,
  loadOfflineQueue,
  recordOfflineSyncFailure,
  syncOfflineOrders,
  startOfflineSync,
  stopOfflineSync,
  triggerOfflineSync,
} = offlineOrderQueue;
