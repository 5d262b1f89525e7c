// The check of the payment journals when the dialog opens: a live split or
// store-prepaid record an earlier page left goes to review and to the
// automatic recovery (a split record holding only a voucher is released);
// without them, a live purchase record does too, unless it is a legacy
// simple-pay record, which is released so sales stay available. The sale
// takes the record's client order id, so a charge found later names it.
import type { PurchaseRecord } from '../journals/purchaseJournal';
import type { SplitRecord } from '../journals/splitJournal';
import type { StorePrepaidRecord } from '../journals/storePrepaidJournal';
import { DISPATCH_UNANSWERED } from './paymentRecoveryCompensation';

type Journal<R> = { load(): Promise<R | null>; archiveAndClear(record: R, reason: string): Promise<void>; update(record: R, changes: Partial<R>): Promise<R> };

export interface StartupDeps {
  purchase: Journal<PurchaseRecord>;
  split: Journal<SplitRecord>;
  storePrepaid: Journal<StorePrepaidRecord>;
  /** The sale takes a client order id found in a journal. */
  adoptClientOrderId(clientOrderId: string): void;
}

/** What the check tells the recovery machine's marks. */
export interface StartupMarks {
  /** The found record's last change: the automatic cancel waits until it is old enough. */
  sawActivity(at: string): void;
  /** The sale goes to the automatic recovery with the reason. */
  enterRecovery(reason: string): void;
}

const trimmedOrNull = (value: unknown) => (typeof value === 'string' && value.trim() !== '' ? value.trim() : null);

/** A purchase record of a simple pay, by its method, its order's payment or the approval's brand. */
export function isSimplePayRecord(record: PurchaseRecord): boolean {
  const payload = record.commitPayload ?? {};
  const cardInfo = (payload.cardInfo ?? {}) as { kicc_terminal?: { payment_method?: unknown } };
  return (
    record.method === 'easy' ||
    payload.paymentMethod === 'easy' ||
    cardInfo.kicc_terminal?.payment_method === 'easy' ||
    Boolean(trimmedOrNull(record.approval?.easy_pay_brand))
  );
}

/** The review reason of a purchase record found at opening: an unanswered dispatch, its own review reason, or its state. */
export function startupPurchaseReason(record: PurchaseRecord): string {
  if (record.state === 'dispatching') return DISPATCH_UNANSWERED;
  if (record.state === 'manual_review') return record.reason ?? `STARTUP_PARENT_CONTEXT_NOT_DURABLY_BOUND:${record.state}`;
  return `STARTUP_PARENT_CONTEXT_NOT_DURABLY_BOUND:${record.state}`;
}

const quarantine = async (update: () => Promise<unknown>, failureLog: string) => {
  try {
    await update();
  } catch (failure) {
    console.warn(failureLog, failure);
  }
};

const loadOrNull = async <R>(journal: { load(): Promise<R | null> }, failureLog: string): Promise<R | null> => {
  try {
    return await journal.load();
  } catch (failure) {
    console.warn(failureLog, failure);
    return null;
  }
};

/** Checks the journals; stops when the dialog is no longer the one that asked (`stillCurrent`). */
export async function checkRecordsAtStart(deps: StartupDeps, marks: StartupMarks, stillCurrent: () => boolean): Promise<void> {
  let split = await loadOrNull(deps.split, '[POS] startup split purchase WAL read failed');
  if (!stillCurrent()) return;
  if (split) {
    if (split.lines.length === 0 && split.giftRedemption) {
      await deps.split.archiveAndClear(split, 'STARTUP_RELEASED_GIFT_ONLY_SPLIT_FOR_NEW_SALES').catch(() => undefined);
      split = null;
    } else {
      marks.sawActivity(split.updatedAt);
      const held = split;
      await quarantine(
        () => deps.split.update(held, { state: 'manual_review', reason: held.reason ?? 'STARTUP_REQUIRES_MANUAL_RECONCILIATION' }),
        '[POS] split purchase WAL startup quarantine failed',
      );
      marks.enterRecovery(`STARTUP_SPLIT_PURCHASE_UNRESOLVED:${split.operationId}`);
    }
  }
  const prepaid = await loadOrNull(deps.storePrepaid, '[POS] startup store-prepaid purchase WAL read failed');
  if (!stillCurrent()) return;
  if (prepaid) {
    deps.adoptClientOrderId(prepaid.clientOrderId);
    await quarantine(
      () => deps.storePrepaid.update(prepaid, { state: 'manual_review', reason: prepaid.reason ?? `STARTUP_REQUIRES_MANUAL_RECONCILIATION:${prepaid.state}` }),
      '[POS] store-prepaid purchase WAL startup quarantine failed',
    );
    marks.enterRecovery(`STARTUP_STORE_PREPAID_PURCHASE_UNRESOLVED:${prepaid.operationId}`);
  }
  if (prepaid || split) {
    marks.enterRecovery(prepaid ? `STARTUP_STORE_PREPAID_PURCHASE_PENDING:${prepaid.operationId}` : `STARTUP_SPLIT_PURCHASE_PENDING:${split!.operationId}`);
    return;
  }
  let purchase: PurchaseRecord | null;
  try {
    purchase = await deps.purchase.load();
  } catch (failure) {
    console.warn('[POS] startup purchase WAL read failed', failure);
    return;
  }
  if (!purchase || !stillCurrent()) return;
  if (isSimplePayRecord(purchase)) {
    console.warn('[POS] ignored legacy easy-payment recovery lock to keep sales available');
    await deps.purchase
      .archiveAndClear(purchase, 'STARTUP_RELEASED_LEGACY_SIMPLE_PAY')
      .catch((failure) => console.warn('[POS] legacy easy-payment recovery archive failed', failure));
    return;
  }
  deps.adoptClientOrderId(purchase.clientOrderId);
  marks.sawActivity(purchase.updatedAt);
  try {
    await deps.purchase.update(purchase, { state: 'manual_review', reason: startupPurchaseReason(purchase) });
  } catch (failure) {
    marks.enterRecovery(`STARTUP_PURCHASE_QUARANTINE_FAILED:${purchase.operationId}:${String(failure)}`);
    return;
  }
  marks.enterRecovery(`STARTUP_PURCHASE_PENDING:${purchase.operationId}`);
}
