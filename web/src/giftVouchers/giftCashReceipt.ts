// The cash receipt of what an exchange or amount voucher paid, issued at the
// terminal in the store's name once the voucher is deducted. In a split sale
// it is announced in the split record before it is asked for and resolved
// there with the receipt, like every other effect of that sale.
import type { GifticonRedemption } from '../ordering/pricing';
import type { CashReceiptRecord } from '../payment/saleOrder';

export const GIFT_RECEIPT_SHELL_ONLY = '현금영수증은 POS 본체(데스크톱 프로그램)에서만 발행할 수 있습니다.';

type Issue = (
  amount: number,
  purpose: '00' | '01',
  options: { scope: 'gifticon_exchange'; skipAllowed: true },
) => Promise<{ ok: true; receipt: CashReceiptRecord } | { ok: false; message: string; unresolved?: boolean; skipped?: boolean }>;

export interface GiftReceiptDeps {
  isDesktopShell(): boolean;
  issue: Issue;
}

/** The split record's side: the receipt is announced before it is asked for, and resolved with it. */
export interface GiftReceiptSplit {
  announce(effect: {
    kind: 'cash_receipt';
    method: 'cash';
    amount: number;
    request: { purpose: '00' | '01'; couponType: string; cashReceiptScope: 'gifticon_exchange' };
  }): Promise<string>;
  resolve(effectId: string, changes: { giftCashReceipt?: Record<string, unknown> }): Promise<void>;
}

/** Why the sale stops at the voucher's receipt; `unresolved` when a receipt may exist that nobody can prove. */
export interface GiftReceiptFailure {
  message: string;
  unresolved: boolean;
}

export type GiftReceiptOutcome =
  | { kind: 'issued'; receipt: CashReceiptRecord }
  /** The customer declined it at the terminal: the sale goes on without it. */
  | { kind: 'skipped' }
  /** `unresolved`: a receipt may exist that nobody can prove; `receipt`: one that exists and must be cancelled. */
  | { kind: 'failed'; message: string; unresolved: boolean; receipt?: CashReceiptRecord };

/** True for an exchange or amount voucher that paid something: only those get a receipt of their own. */
export function takesGiftCashReceipt(voucher: GifticonRedemption | null): voucher is GifticonRedemption {
  return voucher !== null && ['00', '02', '03'].includes(voucher.couponType) && voucher.amount > 0;
}

const errorText = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

export async function issueGiftCashReceipt(
  voucher: GifticonRedemption,
  purpose: '00' | '01',
  deps: GiftReceiptDeps,
  split: GiftReceiptSplit | null = null,
): Promise<GiftReceiptOutcome> {
  if (!deps.isDesktopShell()) return { kind: 'failed', message: GIFT_RECEIPT_SHELL_ONLY, unresolved: false };
  let effectId = '';
  if (split) {
    try {
      effectId = await split.announce({
        kind: 'cash_receipt',
        method: 'cash',
        amount: voucher.amount,
        request: { purpose, couponType: voucher.couponType, cashReceiptScope: 'gifticon_exchange' },
      });
    } catch (failure) {
      return { kind: 'failed', message: `현금영수증 발행 전 복구 원장 저장에 실패했습니다 (${errorText(failure)}).`, unresolved: false };
    }
  }
  const issued = await deps.issue(voucher.amount, purpose, { scope: 'gifticon_exchange', skipAllowed: true });
  if (!issued.ok && issued.unresolved) return { kind: 'failed', message: issued.message, unresolved: true };
  try {
    if (!issued.ok) {
      await split?.resolve(effectId, {});
      return issued.skipped ? { kind: 'skipped' } : { kind: 'failed', message: issued.message, unresolved: false };
    }
    const { identifier: _identifier, ...evidence } = issued.receipt;
    await split?.resolve(effectId, { giftCashReceipt: { ...evidence, coupon_type: voucher.couponType } });
    return { kind: 'issued', receipt: issued.receipt };
  } catch (failure) {
    const message = `복합결제 외부 처리 결과를 복구 원장에 기록하지 못했습니다 (${errorText(failure)}).`;
    return { kind: 'failed', message, unresolved: true, ...(issued.ok ? { receipt: issued.receipt } : {}) };
  }
}
