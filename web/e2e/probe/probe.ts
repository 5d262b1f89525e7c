// The interface's own modules, reachable from a browser test as
// `window.probe`, for roads that no screen walks yet.
import { supabase } from '../../src/db/client';
import { getPosDeviceId } from '../../src/db/deviceId';
import { awaitPosSession } from '../../src/db/posSession';
import { clearTerminalWal, loadTerminalWal, writeTerminalWal } from '../../src/journals/terminalJournal';
import { addOfflineOrder, offlineOrders, readOfflineQueueCounts, syncOfflineOrders } from '../../src/offline/offlineQueue';
import { replayOfflineOrder } from '../../src/counterOrders/createPosOrder';
import { flushCheckoutEvidence } from '../../src/payment/checkoutEvidenceJournal';
import { readOrphanApproval } from '../../src/payment/detachedApproval';
import { requestCardPayment, requestSimplePayment } from '../../src/payment/terminalPayments';
import { sendCustomerDisplayMessage } from '../../src/customerDisplay/feed';
import { learnPagerNumber } from '../../src/orders/pagerRegistry';
import { enqueueKitchenTicket, enqueueReceipt } from '../../src/printing/printQueue';
import { currentReceiptFailure } from '../../src/printing/receiptFailures';
import { readStoredDeviceOrderToken } from '../../src/store/pairingStorage';

/** Replays the offline queue with the page's own pairing and the order queue's own replay. */
function syncOfflineQueue(force = false) {
  const context = { storeId: null, staffId: null, deviceOrderToken: readStoredDeviceOrderToken(), operatorToken: null, deviceId: getPosDeviceId() };
  const rpc = async (name: string, args: Record<string, unknown>) => {
    await awaitPosSession();
    return supabase.rpc(name, args);
  };
  return syncOfflineOrders((entry) => replayOfflineOrder(entry, rpc, context), () => undefined, { force });
}

const probe = {
  requestCardPayment,
  requestSimplePayment,
  flushCheckoutEvidence,
  readOrphanApproval,
  enqueueKitchenTicket,
  enqueueReceipt,
  currentReceiptFailure,
  learnPagerNumber,
  writeTerminalWal,
  loadTerminalWal,
  clearTerminalWal,
  addOfflineOrder,
  offlineOrders,
  readOfflineQueueCounts,
  syncOfflineQueue,
  sendCustomerDisplayMessage,
  supabase,
};

(window as unknown as { probe: typeof probe }).probe = probe;
