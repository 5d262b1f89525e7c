// The live payment records of the four journals (purchase, split, store
// prepaid, gift voucher) as the recovery machine hands them over: archived for
// headquarters with the reason (a payment-block record stands in when none is
// live), kept in the emergency log when the archive fails, archived after an
// order committed anyway, and released before a new sale.
import type { PurchaseRecord } from '../journals/purchaseJournal';
import type { SplitRecord } from '../journals/splitJournal';
import type { StorePrepaidRecord } from '../journals/storePrepaidJournal';
import type { PaymentResult } from '../native/types';
import type { PaymentLine } from '../rules/approvals';
import type { CashReceiptRecord } from './saleOrder';

export type RecordName = 'purchase' | 'split' | 'storePrepaid' | 'gift';

/** One journal of live payment records, as the deferral archives it. */
export interface LiveRecordSlot<R extends { operationId: string } = { operationId: string }> {
  load(): Promise<R | null>;
  archiveAndClear(record: R, reason: string): Promise<void>;
  clear(record: R): Promise<unknown>;
}

export interface SaleFacts {
  total: number;
  method: string | null;
  clientOrderId: string | null;
  orderId: string | null;
  staffId: string | null;
  lastTerminalResult: PaymentResult | null;
  /** Cash receipts issued for this sale and not yet cancelled. */
  cashReceipts: readonly CashReceiptRecord[];
  /** Split lines on screen, when the sale is split. */
  splitLines: readonly PaymentLine[];
  /** The gift voucher redemption of the sale that has not been given back, or null. */
  giftRedemption?: unknown;
}

export interface RecordDeps {
  purchase: LiveRecordSlot<PurchaseRecord>;
  split: LiveRecordSlot<SplitRecord>;
  storePrepaid: LiveRecordSlot<StorePrepaidRecord>;
  /** The gift redemption journal, once there is one. */
  gift?: LiveRecordSlot;
  /** Keeps a record in the purchase archive. */
  archivePurchase(entry: { operationId: string }, reason: string): Promise<void>;
  /** Appends to the emergency log; true only when it reads back. */
  appendEmergencyLog(entry: { reason: string; detail: string | null; error: string; operationIds: string[]; entries: Record<string, unknown> }): boolean;
  sale(): SaleFacts;
  recordEvent(state: string, fields: { amount: number; method: string; result?: PaymentResult | null; clientOrderId?: string | null; orderId?: string | null }): void;
  now(): number;
  uuid(): string;
}

const trimmedOrNull = (value: unknown) => (typeof value === 'string' && value.trim() !== '' ? value.trim() : null);

/**
 * What headquarters is given when no journal holds a record of the sale: the
 * sale, its last terminal answer and what was not given back (cash receipts
 * without their identifiers). `detail` is why the sale was blocked.
 */
export function paymentBlockRecord(sale: SaleFacts, detail: string | null, reason: string, operationId: string, now: number) {
  const last = sale.lastTerminalResult;
  return {
    operationId,
    kind: 'pos-session-payment-block',
    createdAt: new Date(now).toISOString(),
    staffId: sale.staffId,
    clientOrderId: sale.clientOrderId,
    method: sale.method,
    amount: sale.total,
    message: (detail ?? 'POS payment session blocked').slice(0, 2048),
    terminalApproval: last
      ? {
          approvalNo: trimmedOrNull(last.approval_no),
          transactionId: trimmedOrNull(last.transaction_id),
          transactionDate: trimmedOrNull(last.transaction_date),
          errorCode: trimmedOrNull(last.error_code),
        }
      : null,
    pendingCashReceipts: sale.cashReceipts.map(({ identifier: _identifier, ...kept }) => kept),
    pendingGifticonCompensation: sale.giftRedemption ?? null,
    // A store-prepaid debit awaiting compensation keeps its own live record, which the hand-over archives instead.
    pendingStorePrepaidCompensation: null,
    reason,
  };
}

type AnySlot = LiveRecordSlot<never>;

export class LiveRecords {
  constructor(private readonly deps: RecordDeps) {}

  private slots(): Array<[RecordName, AnySlot | undefined]> {
    const { deps } = this;
    return [
      ['purchase', deps.purchase as unknown as AnySlot],
      ['split', deps.split as unknown as AnySlot],
      ['storePrepaid', deps.storePrepaid as unknown as AnySlot],
      ['gift', deps.gift as unknown as AnySlot | undefined],
    ];
  }

  /** The records live now; a journal that cannot be read counts as holding none. */
  async live(): Promise<Array<{ name: RecordName; record: { operationId: string }; slot: AnySlot }>> {
    const found: Array<{ name: RecordName; record: { operationId: string }; slot: AnySlot }> = [];
    for (const [name, slot] of this.slots()) {
      if (!slot) continue;
      const record = await slot.load().catch(() => null);
      if (record) found.push({ name, record, slot });
    }
    return found;
  }

  /** Archives every live record with the reason; falls back to the emergency log. `detail` tells why the sale was blocked. */
  async archiveEverything(reason: string, detail: () => string | null): Promise<void> {
    const live = await this.live();
    try {
      if (live.length === 0) {
        await this.deps.archivePurchase(paymentBlockRecord(this.deps.sale(), detail(), reason, this.deps.uuid(), this.deps.now()), reason);
        return;
      }
      for (const { record, slot } of live) await slot.archiveAndClear(record as never, reason);
    } catch (failure) {
      console.error('[POS] deferred recovery archive failed', failure);
      const still = await this.live();
      const logged = this.deps.appendEmergencyLog({
        reason,
        detail: detail(),
        error: String(failure),
        operationIds: still.map(({ record }) => record.operationId),
        entries: Object.fromEntries(still.map(({ name, record }) => [name, record])),
      });
      // The records leave the journal only once the log reads back with them.
      if (logged) for (const { record, slot } of still) await slot.clear(record as never).catch(() => undefined);
    }
  }

  /** The order exists after all: every live record goes to the archive; a failure leaves it live. */
  archiveAfterCommit(reason: string): void {
    console.warn('[POS] post-commit recovery archived for HQ', reason);
    const sale = this.deps.sale();
    this.deps.recordEvent('post_commit_recovery_archived', {
      amount: sale.total,
      method: sale.method ?? 'unknown',
      clientOrderId: sale.clientOrderId,
      orderId: sale.orderId,
    });
    const archive = async (slot: AnySlot | undefined) => {
      if (!slot) return;
      try {
        const record = await slot.load();
        if (record) await slot.archiveAndClear(record, 'POST_COMMIT_AUTO_ARCHIVED');
      } catch (failure) {
        console.warn('[POS] post-commit recovery archive failed; live record retained', failure);
      }
    };
    for (const [, slot] of this.slots()) void archive(slot);
  }

  /** Archives and clears the live records before a new sale; never blocks it. */
  async releaseStale(): Promise<{ purchaseClientOrderId: string | null }> {
    const released: { purchaseClientOrderId: string | null } = { purchaseClientOrderId: null };
    const steps: Array<[AnySlot, string]> = [
      [this.deps.purchase as unknown as AnySlot, 'NEW_SALE_AUTO_RELEASED_STALE_PURCHASE'],
      [this.deps.split as unknown as AnySlot, 'NEW_SALE_AUTO_RELEASED_STALE_SPLIT'],
      [this.deps.storePrepaid as unknown as AnySlot, 'NEW_SALE_AUTO_RELEASED_STALE_PREPAID'],
    ];
    for (const [slot, reason] of steps) {
      const record = (await slot.load().catch(() => null)) as { operationId: string; clientOrderId?: string } | null;
      if (!record) continue;
      if (slot === (this.deps.purchase as unknown)) released.purchaseClientOrderId = record.clientOrderId ?? null;
      try {
        await slot.archiveAndClear(record as never, reason);
      } catch (failure) {
        console.warn('[POS] stale payment recovery archive failed; releasing sales slots', failure);
        await slot.clear(record as never).catch(() => undefined);
      }
    }
    return released;
  }
}
