// The payment dialog's gift voucher step: the voucher applied to the sale is
// deducted at the voucher company before any other tender runs, under its
// journal record; it is given back when the sale fails; an order is made with
// it only when the record proves the deduction for that very sale. Whatever
// cannot be proven goes to headquarters' archive and the counter goes on.
//
// Once the deduction has been asked for, its answer is always carried through,
// even when the payment session it started in has ended meanwhile: the record
// then ends as "redeemed" and given back, or held for review, never cleared
// as if nothing had been sent.
import { fingerprintOf } from '../journals/recordChecks';
import type { CartLine } from '../ordering/cart';
import type { DiscountLine, GifticonRedemption } from '../ordering/pricing';
import {
  archiveGiftRedemption,
  beginGiftRedemption,
  clearGiftRedemption,
  loadGiftRedemption,
  updateGiftRedemption,
  type GiftEvidence,
  type GiftPaymentMethod,
  type GiftRecord,
  type GiftRequest,
} from './giftJournal';
import { cancelGiftVoucher, GIFT_SUCCESS_CODE, redeemGiftVoucher, type RedeemAnswer, type VoucherCompanyAccess } from './voucherCompany';

export const GIFT_NOT_APPLIED = '기프티콘을 적용하지 못했습니다. 전체 금액으로 다시 결제해 주세요.';
export const PAYMENT_NOT_COMPLETED = '결제가 완료되지 않았습니다. 다시 결제해 주세요.';
export const GIFT_PROOF_MISMATCH = '기프티콘 선차감 승인 메타와 현재 주문 정보가 일치하지 않아 주문을 확정하지 않았습니다.';
export const GIFT_UNDO_INCOMPLETE = '현금영수증 또는 기프티콘 자동 보상이 완료되지 않았습니다.';
export const GIFT_RECOVERY_IN_PROGRESS = 'GIFT_REDEMPTION_WAL_RECOVERY_IN_PROGRESS';
export const GIFT_CONTEXT_REQUIRED = 'GIFT_REDEMPTION_WAL_CONTEXT_REQUIRED';
export const CANCEL_RETRY_DELAY_MS = 1_500;

/** The voucher was not used: why, in the cashier's words. */
export const rejectedText = (message: string) =>
  `기프티콘(모바일쿠폰)을 실제로 사용할 수 없어 적용을 해제했습니다 (${message || '잔액 부족'}). 카카오 굿딜 등 간편결제 지갑 쿠폰은 잔액이 이미 소진됐을 수 있습니다. 할인 없이 전체 금액으로 다시 결제해 주세요.`;

/** What the dialog keeps of a deduction that succeeded. */
export interface RedemptionResult {
  redemption: GiftRequest;
  brandAuthCode: string;
  originalAuthCode: string;
  resultCode: string;
  balanceAfter: number | null;
}

/** The sale as the step sees it. */
export interface GiftSale {
  storeId: string | null;
  clientOrderId: string;
  voucher: GifticonRedemption | null;
  cart: readonly CartLine[];
  subtotal: number;
  discount: number;
  discountLines: readonly DiscountLine[];
  total: number;
  pickupType: 'takeout' | 'store';
  barcodeCode: string | null;
}

export type RedeemOutcome =
  | { kind: 'redeemed' }
  /** Nothing was used; the voucher is off the sale and the message says so. */
  | { kind: 'rejected'; message: string }
  /**
   * The deduction may stand: its record is held for headquarters. Only a
   * warning: the sale is not blocked, the error step says `message`.
   */
  | { kind: 'held'; message: string }
  /** The journal could not keep the voucher's outcome: `message` is the reason the automatic recovery takes the sale with. */
  | { kind: 'unresolved'; message: string }
  /** The payment session ended meanwhile; everything is settled, nothing to show. */
  | { kind: 'superseded' };

/**
 * The split sale's record, when the voucher is one part of a sale paid in
 * several: the deduction is announced there as the effect under way before it
 * is sent, and resolved there with its result.
 */
export interface SplitGiftHooks {
  /** Announces the deduction as the effect under way; answers the effect's id. */
  announce(effect: { kind: 'gift_redemption'; amount: number; request: Omit<GiftRequest, 'amount'> }): Promise<string>;
  /** Ends the effect, with the deduction when one was made. */
  resolve(effectId: string, changes: { giftRedemption?: RedemptionResult }): Promise<void>;
  /** Clears the split record; false when it could not. */
  clear(): Promise<boolean>;
  /** Sends a split record that holds nothing but this deduction to review. */
  releaseGiftOnly(reason: string): Promise<void>;
}

export interface GiftStepDeps {
  access(): VoucherCompanyAccess;
  sleep(ms: number): Promise<void>;
  /** Takes the voucher off the sale. */
  removeVoucher(): void;
  /** Evidence for headquarters of a redemption left unresolved. */
  recordUnresolved(amount: number, clientOrderId: string): void;
}

const tail8 = (text: string) => text.slice(-8);
const errorText = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

/** The voucher part of a sale's request to the company. */
export function giftRequestOf(voucher: GifticonRedemption): GiftRequest {
  return { couponNum: voucher.couponNum, compCode: voucher.compCode, couponType: voucher.couponType, amount: voucher.amount };
}

/** The sale's fingerprint for the chosen method, as the gift record keeps it. */
export function giftSaleFingerprint(sale: GiftSale, method: GiftPaymentMethod): string {
  return fingerprintOf({
    storeId: sale.storeId,
    items: sale.cart.map((line) => ({
      cartId: line.cartId,
      menuId: line.menuId,
      name: line.name,
      qty: line.qty,
      basePrice: line.basePrice,
      optionPrice: line.optionPrice,
      isPackaging: line.isPackaging,
      options: Object.values(line.options).map((option) => ({
        groupId: option.groupId,
        groupName: option.groupName,
        choiceId: option.choiceId,
        name: option.name,
        price: option.price,
      })),
    })),
    subtotal: sale.subtotal,
    discount: sale.discount,
    discountLines: sale.discountLines,
    total: sale.total,
    paymentMethod: method,
    pickupType: sale.pickupType,
    barcodeCode: sale.barcodeCode ?? null,
    gift: sale.voucher ? giftRequestOf(sale.voucher) : null,
  });
}

const sameRequest = (a: GiftRequest, b: GiftRequest) => fingerprintOf(a) === fingerprintOf(b);

/** The evidence an answer carries, without the pieces it lacks. */
function evidenceOf(answer: RedeemAnswer | null): GiftEvidence {
  if (!answer || !answer.ok) return {};
  return {
    ...(answer.brandAuthCode ? { brandAuthCode: answer.brandAuthCode } : {}),
    ...(answer.originalAuthCode ? { originalAuthCode: answer.originalAuthCode } : {}),
    ...(answer.resultCode ? { resultCode: answer.resultCode } : {}),
    ...(answer.balanceAfter !== null ? { balanceAfter: answer.balanceAfter } : {}),
  };
}

export interface GiftVoucherStep {
  /** A new payment session: answers its generation. */
  newSession(): number;
  /** The current session's generation. */
  generation(): number;
  /** Resolves once no giving back is under way. */
  idle(): Promise<void>;
  /** The deduction kept for this sale, or null. */
  result(): RedemptionResult | null;
  /** True when the sale has a voucher that is not deducted yet. */
  needsRedemption(sale: GiftSale): boolean;
  /** A record left by an earlier page goes to review and the archive. */
  releaseAtStartup(): Promise<void>;
  /** Before a tender: a stale record is released; answers the failure text when the sale cannot go on. */
  checkBeforeTender(sale: GiftSale): Promise<string | null>;
  /** Deducts the sale's voucher for the chosen method, in the session of that generation. */
  redeem(sale: GiftSale, method: GiftPaymentMethod, generation: number, split?: SplitGiftHooks): Promise<RedeemOutcome>;
  /** Gives the deduction back; true when nothing is left to give back. Never fails. */
  undo(sale: GiftSale): Promise<boolean>;
  /** The order's voucher fields when the record proves the deduction for this sale, else the refusal text. */
  orderFields(
    sale: GiftSale,
    method: GiftPaymentMethod,
    cardInfo: unknown,
  ): Promise<{ ok: true; cardInfo: unknown; inumberRedemption: Record<string, unknown> | null } | { ok: false; message: string }>;
  /**
   * After the order: created clears the record, an unknown outcome holds it
   * for review. Answers the operation id of a committed order's record that
   * could not be cleared (held for review instead), else null.
   */
  afterOrder(sale: GiftSale, outcome: { success: boolean; commitAmbiguous?: boolean; orderId?: unknown }): Promise<string | null>;
}

export function createGiftVoucherStep(deps: GiftStepDeps): GiftVoucherStep {
  let generation = 0;
  let kept: RedemptionResult | null = null;
  let startupRunning = false;
  let inFlight = 0;
  let undoing: Promise<boolean> | null = null;

  const warn = (reason: string, sale: GiftSale | null, record: GiftRecord | null) => {
    console.warn('[POS] non-blocking gift-redemption warning', reason);
    try {
      const amount = record?.request.amount ?? sale?.voucher?.amount ?? sale?.total ?? 0;
      deps.recordUnresolved(amount, record?.clientOrderId ?? sale?.clientOrderId ?? '');
    } catch (failure) {
      console.warn('[POS] gift incident record failed', failure);
    }
  };

  /** The live record goes to review with the reason and to the archive; headquarters is told. */
  const hold = async (reason: string, evidence: GiftEvidence, sale: GiftSale | null): Promise<void> => {
    let record: GiftRecord | null;
    try {
      record = await loadGiftRedemption();
    } catch (failure) {
      console.warn('[POS] gift redemption WAL manual-review update failed', failure);
      record = null;
    }
    if (!record) {
      warn(`GIFT_REDEMPTION_WAL_MISSING:${reason}`, sale, null);
      return;
    }
    if (record.state !== 'manual_review') {
      const addable = Object.fromEntries(Object.entries(evidence).filter(([key]) => record![key as keyof GiftRecord] === undefined));
      try {
        record = await updateGiftRedemption(record, { state: 'manual_review', reason, ...addable });
      } catch (failure) {
        console.warn('[POS] gift redemption WAL manual-review update failed', failure);
        warn(`GIFT_REDEMPTION_WAL_UPDATE_FAILED:${record.operationId}:${reason}:${errorText(failure)}`, sale, record);
      }
    }
    try {
      await archiveGiftRedemption(record, reason);
    } catch (failure) {
      console.warn('[POS] unresolved gift redemption archive failed', tail8(record.operationId), failure);
    }
    warn(`GIFT_REDEMPTION_UNRESOLVED:${record.operationId}:${reason}`, sale, record);
  };

  const current = (of: number) => of === generation;

  /** The company's cancellation, at once and once more after a pause. */
  const cancelTwice = async (result: RedemptionResult): Promise<boolean> => {
    const access = deps.access();
    if (await cancelGiftVoucher(access, result.redemption, result.brandAuthCode)) return true;
    await deps.sleep(CANCEL_RETRY_DELAY_MS);
    return cancelGiftVoucher(access, result.redemption, result.brandAuthCode);
  };

  const undo = (sale: GiftSale): Promise<boolean> => {
    const result = kept;
    if (!result) return undoing ?? Promise.resolve(true);
    kept = null;
    const running = giveBack(result, sale).finally(() => {
      if (undoing === running) undoing = null;
    });
    undoing = running;
    return running;
  };

  const giveBack = async (result: RedemptionResult, sale: GiftSale): Promise<boolean> => {
    if (await cancelTwice(result)) {
      let live: GiftRecord | null = null;
      try {
        live = await loadGiftRedemption();
        // Only this deduction's own record; another sale's is not this one's to clear.
        if (live && live.clientOrderId === sale.clientOrderId && !(await clearGiftRedemption(live))) {
          throw new Error('GIFT_REDEMPTION_WAL_CLEAR_REFUSED');
        }
      } catch (failure) {
        console.warn('[POS] cancelled gift redemption WAL clear failed', failure);
        await hold('GIFT_REDEMPTION_L2_CONFIRMED_WAL_CLEAR_FAILED', {}, sale);
      }
      return true;
    }
    const live = await loadGiftRedemption().catch(() => null);
    if (live) await hold('GIFT_REDEMPTION_L2_RESULT_UNCONFIRMED', {}, sale);
    else warn('GIFT_REDEMPTION_L2_UNCONFIRMED_WITHOUT_WAL', sale, null);
    deps.removeVoucher();
    return false;
  };

  /** A record of an ended session: cleared only while its deduction was never asked for. */
  const releaseOnSupersede = async (record: GiftRecord, deductionSent: boolean, sale: GiftSale) => {
    if (deductionSent || record.state !== 'dispatching') {
      await hold('SESSION_SUPERSEDED_AFTER_L1_MAY_HAVE_DISPATCHED', {}, sale);
      return;
    }
    const cleared = await clearGiftRedemption(record).catch(() => false);
    if (cleared) return;
    try {
      await archiveGiftRedemption(record, 'UNDISPATCHED_WAL_CLEAR_FAILED');
    } catch (failure) {
      console.warn('[POS] unresolved gift redemption archive failed', tail8(record.operationId), failure);
    }
    warn(`GIFT_REDEMPTION_UNDISPATCHED_WAL_CLEAR_FAILED:${record.operationId}`, sale, record);
  };

  const redeem = async (sale: GiftSale, method: GiftPaymentMethod, of: number, split?: SplitGiftHooks): Promise<RedeemOutcome> => {
    if (!sale.voucher || kept) return { kind: 'redeemed' };
    inFlight += 1;
    try {
      return await redeemOnce(sale, sale.voucher, method, of, split ?? null);
    } finally {
      inFlight -= 1;
    }
  };

  /** Ends the split sale's effect without a deduction and clears its record; answers the failure text or null. */
  const endSplit = async (split: SplitGiftHooks | null, effectId: string, failureText: string): Promise<string | null> => {
    if (!split) return null;
    try {
      await split.resolve(effectId, {});
      return (await split.clear()) ? null : failureText;
    } catch (failure) {
      console.warn('[POS] split purchase WAL clear failed', failure);
      return failureText;
    }
  };

  /** Holds the record, and a split record that holds nothing but this deduction with it. */
  const holdWithSplit = async (reason: string, evidence: GiftEvidence, sale: GiftSale, split: SplitGiftHooks | null) => {
    await hold(reason, evidence, sale);
    await split?.releaseGiftOnly(reason).catch((failure) => console.warn('[POS] gift-only split WAL archive failed', failure));
  };

  const redeemOnce = async (
    sale: GiftSale,
    voucher: GifticonRedemption,
    method: GiftPaymentMethod,
    of: number,
    split: SplitGiftHooks | null,
  ): Promise<RedeemOutcome> => {
    const request = giftRequestOf(voucher);
    let effectId = '';
    if (split) {
      try {
        effectId = await split.announce({
          kind: 'gift_redemption',
          amount: request.amount,
          request: { couponNum: request.couponNum, compCode: request.compCode, couponType: request.couponType },
        });
      } catch (failure) {
        return { kind: 'unresolved', message: `기프티콘 차감 전 복구 원장 저장에 실패했습니다 (${errorText(failure)}).` };
      }
      if (!current(of)) {
        const failed = await endSplit(split, effectId, '만료된 기프티콘 차감 준비 기록을 정리하지 못했습니다.');
        if (failed) console.warn('[POS] checkout auto-recovery', failed);
        return { kind: 'superseded' };
      }
    }
    let record: GiftRecord;
    try {
      if (startupRunning) throw new Error(GIFT_RECOVERY_IN_PROGRESS);
      if (!sale.storeId) throw new Error(GIFT_CONTEXT_REQUIRED);
      record = await beginGiftRedemption({
        clientOrderId: sale.clientOrderId,
        fingerprint: giftSaleFingerprint(sale, method),
        paymentMethod: method,
        request,
      });
    } catch (failure) {
      const failed = await endSplit(split, effectId, '기프티콘 차감 전 복합결제 복구 원장을 정리하지 못했습니다.');
      if (failed) return { kind: 'unresolved', message: failed };
      console.warn('[POS] gift WAL begin failed; gift removed for this sale', failure);
      deps.removeVoucher();
      return { kind: 'rejected', message: GIFT_NOT_APPLIED };
    }
    if (!current(of)) {
      await releaseOnSupersede(record, false, sale);
      await endSplit(split, effectId, '');
      return { kind: 'superseded' };
    }

    const answer = await redeemGiftVoucher(deps.access(), request);
    // From here on the answer is acted upon whether or not the session is still current.
    const superseded = !current(of);
    if (!answer.ok && (answer.consumedNotReversed || !answer.definitiveRejection)) {
      await holdWithSplit('GIFT_REDEMPTION_RESULT_AMBIGUOUS', evidenceOf(answer), sale, split);
      return superseded ? { kind: 'superseded' } : { kind: 'held', message: PAYMENT_NOT_COMPLETED };
    }
    if (!answer.ok) {
      const splitCleared = (await endSplit(split, effectId, 'SPLIT_NOT_CLEARED')) === null;
      const recordCleared = await clearGiftRedemption(record).catch(() => false);
      deps.removeVoucher();
      if (!recordCleared) await hold('GIFT_REDEMPTION_REJECTED_WAL_CLEAR_FAILED', {}, sale);
      if (!recordCleared || !splitCleared) {
        return superseded ? { kind: 'superseded' } : { kind: 'unresolved', message: '거절된 기프티콘 차감의 복구 원장을 정리하지 못했습니다.' };
      }
      return superseded ? { kind: 'superseded' } : { kind: 'rejected', message: rejectedText(answer.message) };
    }
    if (!answer.brandAuthCode || !answer.originalAuthCode || answer.resultCode !== GIFT_SUCCESS_CODE) {
      await holdWithSplit('GIFT_REDEMPTION_SUCCESS_EVIDENCE_INVALID', evidenceOf(answer), sale, split);
      return superseded ? { kind: 'superseded' } : { kind: 'held', message: PAYMENT_NOT_COMPLETED };
    }
    const result: RedemptionResult = {
      redemption: request,
      brandAuthCode: answer.brandAuthCode,
      originalAuthCode: answer.originalAuthCode,
      resultCode: answer.resultCode,
      balanceAfter: answer.balanceAfter,
    };
    let live: GiftRecord | null;
    try {
      live = await loadGiftRedemption();
    } catch {
      live = null;
    }
    if (!live || live.operationId !== record.operationId) {
      // Deducted, but nothing durable says so: give it back rather than sell on an unprovable deduction.
      kept = result;
      const undone = await undo(sale);
      if (superseded) return { kind: 'superseded' };
      return { kind: 'unresolved', message: undone ? '기프티콘 차감 성공 결과를 기록할 복구 원장이 없습니다.' : GIFT_UNDO_INCOMPLETE };
    }
    try {
      await updateGiftRedemption(live, { state: 'redeemed', ...evidenceOf(answer) });
    } catch (failure) {
      await holdWithSplit(`GIFT_REDEMPTION_EVIDENCE_WRITE_FAILED:${errorText(failure)}`, evidenceOf(answer), sale, split);
      return superseded ? { kind: 'superseded' } : { kind: 'held', message: PAYMENT_NOT_COMPLETED };
    }
    kept = result;
    if (split) await split.resolve(effectId, { giftRedemption: result }).catch((failure) => console.warn('[POS] split effect resolve failed', failure));
    if (superseded || !current(of)) {
      await undo(sale);
      if (split && !(await split.clear().catch(() => false))) console.warn('[POS] split purchase WAL clear failed after gift cancel');
      return { kind: 'superseded' };
    }
    return { kind: 'redeemed' };
  };

  return {
    newSession: () => ++generation,
    generation: () => generation,
    idle: async () => {
      while (undoing) await undoing;
    },
    result: () => kept,
    needsRedemption: (sale) => sale.voucher !== null && kept === null,

    async releaseAtStartup() {
      if (startupRunning || inFlight > 0 || kept || undoing) return;
      startupRunning = true;
      try {
        let record = await loadGiftRedemption();
        if (!record) return;
        const state = record.state;
        if (state !== 'manual_review') {
          record = await updateGiftRedemption(record, { state: 'manual_review', reason: `STARTUP_REQUIRES_MANUAL_RECONCILIATION:${state}` });
        }
        await archiveGiftRedemption(record, `STARTUP_RELEASED_FOR_NEW_SALES:${state}`);
      } catch (failure) {
        console.error('[POS] startup gift-redemption release failed', failure);
      } finally {
        startupRunning = false;
      }
    },

    async checkBeforeTender(sale) {
      if (kept) return null;
      let record: GiftRecord | null;
      try {
        record = await loadGiftRedemption();
      } catch (failure) {
        if (!sale.voucher) {
          console.warn('[POS] ignored gift WAL read failure for non-gift sale', failure);
          return null;
        }
        deps.removeVoucher();
        return GIFT_NOT_APPLIED;
      }
      if (!record) return null;
      if (!sale.voucher) {
        console.warn('[POS] ignored unresolved gift WAL for non-gift sale', record.operationId);
        return null;
      }
      warn(`NEW_GIFT_SALE_RELEASED_STALE:${record.operationId}`, sale, record);
      try {
        await archiveGiftRedemption(record, 'NEW_GIFT_SALE_AUTO_RELEASED_STALE');
        if (!(await loadGiftRedemption())) return null;
      } catch (failure) {
        console.warn('[POS] unresolved gift redemption archive failed', tail8(record.operationId), failure);
      }
      deps.removeVoucher();
      return GIFT_NOT_APPLIED;
    },

    redeem,
    undo,

    async orderFields(sale, method, cardInfo) {
      const refuse = { ok: false as const, message: GIFT_PROOF_MISMATCH };
      let record: GiftRecord | null;
      try {
        record = await loadGiftRedemption();
      } catch {
        return refuse;
      }
      if (!sale.voucher) {
        // Another sale's record is that sale's business; this one must carry no deduction of its own.
        if (kept || record?.clientOrderId === sale.clientOrderId) return refuse;
        return { ok: true, cardInfo, inumberRedemption: null };
      }
      const request = giftRequestOf(sale.voucher);
      const result = kept;
      const proven =
        record !== null &&
        result !== null &&
        record.state === 'redeemed' &&
        record.clientOrderId === sale.clientOrderId &&
        record.paymentMethod === method &&
        record.fingerprint === giftSaleFingerprint(sale, method) &&
        sameRequest(record.request, request) &&
        sameRequest(result.redemption, request) &&
        result.resultCode === GIFT_SUCCESS_CODE &&
        record.brandAuthCode === result.brandAuthCode &&
        record.originalAuthCode === result.originalAuthCode &&
        record.resultCode === result.resultCode &&
        (record.balanceAfter ?? null) === result.balanceAfter;
      if (!proven) return refuse;
      const audit = {
        status: 'record_only_pending',
        coupon_num: request.couponNum,
        comp_code: request.compCode,
        coupon_type: request.couponType,
        amount: request.amount,
        brand_auth_code: result.brandAuthCode,
        original_auth_code: result.originalAuthCode,
        result_code: result.resultCode,
      };
      const base = cardInfo !== null && typeof cardInfo === 'object' ? (cardInfo as Record<string, unknown>) : {};
      return {
        ok: true,
        cardInfo: { ...base, inumber_redemption_audit: audit },
        inumberRedemption: {
          ...sale.voucher,
          alreadyRedeemed: true,
          brandAuthCode: result.brandAuthCode,
          originalAuthCode: result.originalAuthCode,
          resultCode: result.resultCode,
          balanceAfter: result.balanceAfter,
        },
      };
    },

    async afterOrder(sale, outcome) {
      if (!sale.voucher) return null;
      if (outcome.success) {
        kept = null;
        const orderRef = typeof outcome.orderId === 'string' && outcome.orderId ? outcome.orderId : sale.clientOrderId;
        let record: GiftRecord | null = null;
        try {
          record = await loadGiftRedemption();
          if (!record || record.clientOrderId !== sale.clientOrderId || (await clearGiftRedemption(record))) return null;
        } catch (failure) {
          console.warn('[POS] committed gift WAL clear failed', failure);
        }
        if (!record) return null;
        await hold(`ORDER_COMMITTED_WAL_CLEAR_FAILED:${orderRef}`, {}, sale);
        return record.operationId;
      }
      if (outcome.commitAmbiguous) {
        // The order may exist with this deduction: it is never given back from here.
        kept = null;
        await hold(`ORDER_COMMIT_RESULT_AMBIGUOUS:${sale.clientOrderId}`, {}, sale);
      }
      return null;
    },
  };
}
