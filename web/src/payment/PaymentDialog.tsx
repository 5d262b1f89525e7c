// The counter's payment dialog: the tender choice, cash with the drawer, card
// approval at the terminal, the order creation that turns the payment into
// exactly one order, and the success step with the sale receipt.
//
// A card approval is written to the purchase journal before the order is
// asked for, with the order it pays for. Whatever happens next, the journal
// decides: an order that was created clears it; an order refused by the
// database has its approval cancelled at the terminal; an outcome nobody can
// prove is deferred to headquarters by the recovery machine, which cancels
// what it safely may, archives the records and releases the counter. It also
// checks the journals when the dialog opens (a reload mid-sale).
import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { useConnectivity } from '../connectivity/ConnectivityProvider';
import { useAuth } from '../auth/AuthProvider';
import { randomUuid } from '../browser/uuid';
import { supabase } from '../db/client';
import { beginPurchaseWal, clearPurchaseWal, updatePurchaseWal, type PurchaseRecord } from '../journals/purchaseJournal';
import { fingerprintOf } from '../journals/recordChecks';
import { isDesktopShell } from '../native/bridge';
import { openCashDrawer } from '../native/printer';
import { cancelTerminalPayment } from '../native/terminal';
import { holdTerminalActivity } from '../native/terminalActivity';
import type { PaymentResult } from '../native/types';
import { failedPaymentResult } from '../native/paymentResult';
import type { CreateOrderRequest, CreateOrderResult } from '../ordering/checkout';
import type { PaymentDialogProps } from '../ordering/orderSeams';
import { readOrderReceiptSnapshot } from '../orders/receiptSnapshot';
import { lookUpPagerNumber } from '../orders/pagerRegistry';
import { offlineSetAsideNotice } from '../offline/offlineOrderQueue';
import { readOfflineQueueCounts } from '../offline/offlineQueue';
import { enqueueReceipt } from '../printing/printQueue';
import { receiptContextOf } from '../queue/reprints';
import { receiptDisplayOverrides } from '../printing/receiptDisplay';
import { readPrepaidPrintSettings } from '../printing/printSettings';
import { formatWon } from '../rules/money';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { handOverRecord } from './emergencyRecoveryLog';
import { cancelIssuedReceipt, issueCashReceipt } from './cashReceiptIssue';
import { issueGiftCashReceipt, takesGiftCashReceipt, type GiftReceiptFailure, type GiftReceiptSplit } from '../giftVouchers/giftCashReceipt';
import type { SplitSession } from '../splitTender/splitSession';
import { cancelTargetOf, DEFAULT_CHECKOUT_MESSAGE, ORDER_SAVE_UNCONFIRMED } from './paymentRecovery';
import { usePaymentRecovery } from './usePaymentRecovery';
import { retryUntilTrue } from '../rules/waiting';
import { payWithStorePrepaid } from './storePrepaidPayment';
import {
  archiveAndClearStorePrepaidWal,
  beginStorePrepaidWal,
  clearStorePrepaidWal,
  recordStorePrepaidDebit,
  updateStorePrepaidWal,
  type StorePrepaidRecord,
} from '../journals/storePrepaidJournal';
import { getPosDeviceId } from '../db/deviceId';
import {
  cancelStaleApproval,
  missingApprovalFields,
  prepareCardTerminal,
  requestCardApproval,
  settleCardFailure,
  settleDetachedCardOutcome,
  settleIncompleteApproval,
  TERMINAL_RESULT_UNKNOWN,
  type CardOutcome,
} from './cardRequest';
import { cardTerminal, detachedCardDeps, incompleteApprovalDeps, staleApprovalDeps } from './cardTerminal';
import { createDispatchGenerations } from './dispatchGeneration';
import { GIFT_UNDO_INCOMPLETE, type GiftSale, type RedeemOutcome } from '../giftVouchers/giftVoucherStep';
import type { GiftPaymentMethod } from '../giftVouchers/giftJournal';
import { useGiftVoucherStep } from '../giftVouchers/useGiftVoucherStep';
import { cardInfoOf, cashReceiptCardInfo, isTakeoutSale, localSaleReceiptData, orderRefusalText, saleCashReceipts, saleDetailLines, type CashReceiptRecord, orderLines, saleReceiptData, tenderLabel, validateCart, withGiftReceipt, withVoucherSnapshot, type Tender } from './saleOrder';
import { DiscountGroupButtons } from './DiscountGroupButtons';
import { SimplePayDialog } from '../simplePay/SimplePayDialog';
import { useSingleSimplePay } from '../simplePay/useSingleSimplePay';
import { splitFingerprint } from '../splitTender/splitSession';
import { useSplitTender } from '../splitTender/SplitTenderPanel';
import { withSplitPayments } from '../splitTender/splitReceipt';
import './paymentDialog.css';

type Step = 'select-method' | 'cash-input' | 'processing' | 'success' | 'error';

export { ORDER_SAVE_UNCONFIRMED };
export const ORDER_FAILED = '주문 생성에 실패했습니다.';
const CASH_MAX = 99_999_999;
const SHELL_ONLY = '카드·간편결제는 POS 본체(데스크톱 프로그램)에서만 사용할 수 있습니다.';
const WAIT_FOR_ORDER = '주문 저장 결과를 확인하는 중입니다. 완료될 때까지 결제 화면을 유지해 주세요.';
const WAIT_FOR_CHOICE = '결제 검증 또는 기프티콘 사용 승인을 확인하는 중입니다. 결과가 확인될 때까지 기다려 주세요.';
const WAIT_FOR_PREVIOUS = '이전 결제 처리 결과를 확인하는 중입니다. 완료될 때까지 기다려 주세요.';
const WAIT_FOR_APPROVAL = '승인 또는 잔액 차감 요청이 처리 중입니다. 결과가 확인될 때까지 기다려 주세요.';
export { TERMINAL_RESULT_UNKNOWN };
const APPROVAL_CANCELLED = ' 결제는 자동 취소했습니다.';
const CANCEL_INCOMPLETE = ' 단말 자동 취소가 완료되지 않았습니다.';
const PLEASE_WAIT = '잠시만 기다려 주세요…';
const CARD_CANCELLED_BEFORE_REQUEST = '카드 결제를 요청하기 전에 취소했습니다.';

const rpc = async (name: string, args: Record<string, unknown>) => {
  const { data, error } = await supabase.rpc(name, args);
  return { data, error };
};

/** Hands a store prepaid record of an order that exists to headquarters' list and clears it. */
const handOverPrepaid = (record: StorePrepaidRecord, reason: string): Promise<void> =>
  handOverRecord('storePrepaid', record, reason, { archiveAndClear: archiveAndClearStorePrepaidWal, clear: clearStorePrepaidWal });

/** Cancels an approval at the terminal, at once and after 1.5 s; true when the terminal confirmed it. */
function cancelApproval(approval: { approval_no: string; transaction_id?: string; transaction_date?: string }, amount: number) {
  const { transaction_id: transactionId, transaction_date: transactionDate } = approval;
  if (!transactionId || !transactionDate) return Promise.resolve(false);
  return retryUntilTrue(
    async () => (await cancelTerminalPayment(approval.approval_no, transactionId, transactionDate, amount, 'credit')).success === true,
    { onError: (failure) => console.warn('[POS] D4 cancel exception after order create failure', failure) },
  );
}

interface Completed {
  result: CreateOrderResult;
  tender: Tender;
}

export function PaymentDialog(props: PaymentDialogProps) {
  const { open, cart, grandTotal: total, onCreateOrder } = props;
  const auth = useAuth();
  const connectivity = useConnectivity();
  const { resolvedStoreId, deviceOrderToken } = useStoreConnection();
  const [cashReceiptOn, setCashReceiptOn] = useState(false);
  const [cashReceiptPurpose, setCashReceiptPurpose] = useState<'00' | '01'>('00');
  const [issuedReceipts, setIssuedReceipts] = useState<CashReceiptRecord[]>([]);
  const [prepaidBalance, setPrepaidBalance] = useState<{ before: number; after: number } | null>(null);
  const [step, setStep] = useState<Step>('select-method');
  const [method, setMethod] = useState<Tender | null>(null);
  const [cashText, setCashText] = useState('');
  const [message, setMessage] = useState('');
  const [notice, setNotice] = useState('');
  const [completed, setCompleted] = useState<Completed | null>(null);
  const [setAsideNotice, setSetAsideNotice] = useState<string | null>(null);
  const [printReceipt, setPrintReceipt] = useState(false);
  const [hideNames, setHideNames] = useState(false);
  const [totalOnly, setTotalOnly] = useState(false);
  const [finishing, setFinishing] = useState(false);
  const busy = useRef<'choice' | 'approval' | 'order' | null>(null);
  const clientOrderId = useRef(randomUuid());
  const finished = useRef(false);
  const cancelSent = useRef(false);
  /** Cash receipts issued for this sale and not cancelled; the last approval handed to the order. */
  const saleReceipts = useRef<CashReceiptRecord[]>([]);
  const lastResult = useRef<PaymentResult | null>(null);
  const generations = useRef(createDispatchGenerations()).current;
  /** The tender choice passed its checks once in this opening: a retry asks the stamp question again. */
  const prepared = useRef(false);
  /** The operator asked to cancel while the card request was at the terminal; the terminal decides. */
  const [cardCancelRequested, setCardCancelRequested] = useState(false);
  const cardPending = useRef(false);
  const cardCancel = useRef(false);
  const [approvedAfterCancel, setApprovedAfterCancel] = useState(false);

  const recovery = usePaymentRecovery(open, {
    undoGift: () => gift.undo(giftSale()),
    giftKept: () => gift.result() !== null,
    storeId: resolvedStoreId,
    deviceOrderToken,
    operatorToken: auth.operatorToken,
    operatorExpiresAt: auth.operatorExpiresAt,
    staffId: auth.staff?.id ?? null,
    sale: () => ({
      total,
      method,
      clientOrderId: clientOrderId.current,
      orderId: typeof completed?.result.orderId === 'string' ? completed.result.orderId : null,
      staffId: auth.staff?.id ?? null,
      lastTerminalResult: lastResult.current,
      cashReceipts: saleReceipts.current,
      splitLines: [],
      giftRedemption: gift.result(),
    }),
    adoptClientOrderId: (id) => {
      clientOrderId.current = id;
    },
    forgetCashReceipt: (receipt) => {
      saleReceipts.current = saleReceipts.current.filter((kept) => kept !== receipt);
    },
    onDeferralStart: () => generations.newSession(),
    onReset: (text) => {
      clientOrderId.current = randomUuid();
      lastResult.current = null;
      saleReceipts.current = [];
      if (text) fail(text);
      else {
        setMessage('');
        setMethod(null);
        setStep('select-method');
      }
    },
    inFlight: () => busy.current !== null || finishing,
  });
  const unconfirmed = recovery.blocksRetry();

  const takeout = isTakeoutSale(cart, props.isPackaging);
  const gift = useGiftVoucherStep({ open, storeId: resolvedStoreId, deviceOrderToken, onInumberRejected: props.onInumberRejected });
  const giftSale = (): GiftSale => ({
    storeId: resolvedStoreId,
    clientOrderId: clientOrderId.current,
    voucher: props.inumberRedemption,
    cart,
    subtotal: props.subtotal,
    discount: props.discount,
    discountLines: props.discountLines,
    total,
    pickupType: takeout ? 'takeout' : 'store',
    barcodeCode: props.barcodeCode,
  });
  const cashReceived = cashText === '' ? 0 : Number(cashText);

  // The cash receipt of what an exchange or amount voucher paid, asked for once the voucher is deducted.
  const [giftReceiptOn, setGiftReceiptOn] = useState(false);
  const [giftReceiptPurpose, setGiftReceiptPurpose] = useState<'00' | '01'>('00');
  const giftReceiptOffered = takesGiftCashReceipt(props.inumberRedemption);
  const needsGiftReceipt = () => giftReceiptOn && giftReceiptOffered && !saleReceipts.current.some((kept) => kept.scope === 'gifticon_exchange');
  const issueGiftReceipt = async (split: GiftReceiptSplit | null): Promise<GiftReceiptFailure | null> => {
    const voucher = props.inumberRedemption;
    if (!needsGiftReceipt() || !takesGiftCashReceipt(voucher)) return null;
    const outcome = await issueGiftCashReceipt(voucher, giftReceiptPurpose, { isDesktopShell, issue: issueCashReceipt }, split);
    if (outcome.kind === 'skipped') {
      setGiftReceiptOn(false);
      return null;
    }
    if (outcome.receipt) saleReceipts.current = [...saleReceipts.current, outcome.receipt];
    return outcome.kind === 'issued' ? null : { message: outcome.message, unresolved: outcome.unresolved };
  };
  /**
   * Gives the voucher back with the receipt of what it paid. While an outcome
   * is unconfirmed or an order may exist the receipt stays for the deferral.
   */
  const undoGiftSide = async (): Promise<boolean> => {
    const giftUndone = await gift.undo(giftSale());
    const marks = recovery.marks();
    if (marks.committed || marks.ambiguous || recovery.blocksRetry()) return giftUndone;
    let receiptsUndone = true;
    for (const receipt of saleReceipts.current.filter((kept) => kept.scope === 'gifticon_exchange')) {
      if (await cancelIssuedReceipt(receipt)) saleReceipts.current = saleReceipts.current.filter((kept) => kept !== receipt);
      else receiptsUndone = false;
    }
    return giftUndone && receiptsUndone;
  };

  // A new opening is a new sale; while open the terminal counts as busy.
  // Set before the first paint, so the tenders are never shown as offered
  // before the check of earlier payment records has begun.
  useLayoutEffect(() => {
    if (!open) return;
    finished.current = false;
    setCashText('');
    setCompleted(null);
    setPrintReceipt(false);
    setCashReceiptOn(false);
    setGiftReceiptOn(false);
    setIssuedReceipts([]);
    const release = holdTerminalActivity();
    // Closing ends the session: an answer that still comes is not this dialog's to order.
    const end = () => {
      generations.newSession();
      release();
    };
    generations.newSession();
    const thisSession = generations.session();
    if (recovery.reopen()) {
      // A deferral is still due: the dialog waits on the error step until it has run.
      setMessage(recovery.marks().checkoutMessage ?? DEFAULT_CHECKOUT_MESSAGE);
      setStep('error');
      return end;
    }
    clientOrderId.current = randomUuid();
    saleReceipts.current = [];
    lastResult.current = null;
    cancelSent.current = false;
    prepared.current = false;
    setStep('select-method');
    setMethod(null);
    setMessage('');
    void recovery.startupCheck(() => generations.session() === thisSession).then(() => recovery.check(busy.current !== null));
    return end;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const fail = useCallback(
    (text: string) => {
      recovery.setCheckoutMessage(text);
      setMessage(text);
      setStep('error');
      if (!cancelSent.current) {
        cancelSent.current = true;
        props.onPaymentCancel();
      }
      // A failed sale gives its voucher deduction back (a sale whose order may exist keeps none).
      void undoGiftSide().then((undone) => {
        if (undone) return;
        recovery.markOutcomeUnconfirmed(`GIFT_UNDO_INCOMPLETE:${clientOrderId.current}`);
        setMessage(GIFT_UNDO_INCOMPLETE);
      });
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [props, recovery],
  );

  const payload = (paymentMethod: Tender, cardInfo: unknown): CreateOrderRequest => ({
    items: orderLines(cart),
    subtotal: props.subtotal,
    discount: props.discount,
    total,
    paymentMethod,
    pickupType: takeout ? 'takeout' : 'store',
    cardInfo,
    barcodeCode: props.barcodeCode,
    inumberRedemption: props.inumberRedemption,
    clientOrderId: clientOrderId.current,
  });

  /** Sends the order once; a second call while one runs gets the running one's answer. */
  const running = useRef<Promise<CreateOrderResult> | null>(null);
  /** The card information the order was created with: an order still in the offline queue prints its receipt from it. */
  const orderCardInfo = useRef<unknown>(null);
  const createOrder = (request: CreateOrderRequest): Promise<CreateOrderResult> => {
    if (running.current) return running.current;
    busy.current = 'order';
    const sale = giftSale();
    running.current = (async (): Promise<CreateOrderResult> => {
      const voucher = await gift.orderFields(sale, request.paymentMethod as GiftPaymentMethod, request.cardInfo ?? null);
      if (!voucher.ok) return { success: false, error: voucher.message };
      const withReceipts = withGiftReceipt(voucher.cardInfo, saleReceipts.current);
      const cardInfo = voucher.inumberRedemption ? withVoucherSnapshot(withReceipts, sale, gift.result()?.balanceAfter ?? null) : withReceipts;
      const result = await onCreateOrder({ ...request, cardInfo, inumberRedemption: voucher.inumberRedemption as never });
      if (result.success) {
        recovery.markOrderCommitted();
        orderCardInfo.current = cardInfo;
      }
      await gift.afterOrder(sale, result);
      return result;
    })().finally(() => {
      running.current = null;
      busy.current = null;
    });
    return running.current;
  };

  const succeed = (result: CreateOrderResult, tender: Tender) => {
    setSetAsideNotice(offlineSetAsideNotice(result, readOfflineQueueCounts().review));
    setCompleted({ result, tender });
    if (saleReceipts.current.length) setIssuedReceipts([...saleReceipts.current]);
    setStep('success');
    props.onPaymentComplete({ orderNumber: result.orderNumber ?? '', total, method: tenderLabel(tender) });
  };

  const simplePay = useSingleSimplePay({
    total,
    createOrder: (cardInfo) => createOrder(payload('easy', cardInfo)),
    onCreated: (result) => succeed(result, 'easy'),
    onFailed: (text, settled) => {
      fail(text);
      if (!settled) recovery.showSimplePayWarning(`SIMPLE_PAY_UNCONFIRMED:${clientOrderId.current}`);
    },
    onBlocked: (text) => {
      generations.newSession();
      fail(text);
      recovery.markOutcomeUnconfirmed(`SIMPLE_PAY_BLOCKED:${clientOrderId.current}`);
    },
    onExit: () => cancelPayment(),
  });

  const split = useSplitTender({
    total,
    clientOrderId: clientOrderId.current,
    fingerprint: splitFingerprint({ storeId: resolvedStoreId, items: orderLines(cart), total }),
    createOrder: (cardInfo) => createOrder(payload('mixed', cardInfo)),
    undoGift: () => undoGiftSide(),
    onLineStart: (amount, label) => props.onPaymentStart({ total: amount, method: label }),
    prepaid: props.prepaidContext && {
      userId: props.prepaidContext.userId,
      storeId: props.prepaidContext.storeId,
      balance: props.prepaidContext.balance,
      rpc,
      proofs: { p_device_order_token: deviceOrderToken, p_operator_token: auth.operatorToken, p_device_id: getPosDeviceId(), p_staff_id: auth.staff?.id ?? null },
      onAccountGone: props.onPrepaidAccountUnavailable,
    },
    onEnd: (end) => {
      if (end.kind === 'created') return succeed(end.result, 'mixed');
      if (end.kind === 'cancelled') return cancelPayment();
      fail(end.message);
      if (!end.retry) recovery.markOutcomeUnconfirmed(`SPLIT_PURCHASE_UNRESOLVED:${clientOrderId.current}`);
    },
  });

  /** A retry starts from the stamp question: what the last attempt left at the terminal is undone first. */
  const reaskStampBeforeRetry = async (reask: () => void) => {
    if (busy.current) {
      setNotice(WAIT_FOR_PREVIOUS);
      return;
    }
    busy.current = 'approval';
    generations.newSession();
    let undone = false;
    try {
      undone = (await recovery.cancelPendingApprovals()) && (await recovery.compensateSideEffects());
    } finally {
      busy.current = null;
    }
    if (!undone) {
      fail(recovery.marks().checkoutMessage ?? '현금영수증 또는 기프티콘 자동 보상이 완료되지 않았습니다.');
      recovery.enterAutoRecovery('현금영수증 또는 기프티콘 자동 보상이 완료되지 않았습니다.');
      return;
    }
    reask();
  };

  /** The order may or may not exist: nothing is compensated, the sale goes to headquarters. */
  const orderAmbiguous = () => {
    recovery.markOrderAmbiguous();
    fail(ORDER_SAVE_UNCONFIRMED);
    recovery.markOutcomeUnconfirmed(`ORDER_COMMIT_RESULT_AMBIGUOUS:${clientOrderId.current}`);
  };

  // ------------------------------------------------------------ tender choice

  const chooseTender = async (next: Tender) => {
    if (busy.current || recovery.marks().startupChecking) {
      // A press while an earlier step or the opening's journal check runs is not taken; say so.
      console.warn('[POS] tender press not taken', { busy: busy.current, startupChecking: recovery.marks().startupChecking });
      setNotice(WAIT_FOR_PREVIOUS);
      return;
    }
    if (heldForDeferral()) return;
    if (prepared.current && props.onReaskStampBeforeRetry) {
      void reaskStampBeforeRetry(props.onReaskStampBeforeRetry);
      return;
    }
    if ((next === 'card' || next === 'easy') && !isDesktopShell()) {
      fail(SHELL_ONLY);
      return;
    }
    busy.current = 'choice';
    setMethod(next);
    const generation = gift.generation();
    let splitBegun = false;
    try {
      await gift.idle();
      const released = await recovery.releaseStalePaymentJournals();
      if (released.purchaseClientOrderId === clientOrderId.current) clientOrderId.current = randomUuid();
      // Without the service the cart cannot be checked; the sale goes to the
      // offline queue, which the service checks when the order arrives.
      if (resolvedStoreId && connectivity.state !== 'offline') {
        const checked = await validateCart(rpc, resolvedStoreId, cart);
        if (!checked.ok) {
          fail(checked.message);
          return;
        }
      }
      const sale = giftSale();
      const refused = await gift.checkBeforeTender(sale);
      if (refused) return fail(refused);
      if (gift.needsRedemption(sale) || needsGiftReceipt()) {
        setStep('processing');
        // A split sale begins its record first: the deduction is announced there before it is sent.
        const held: { outcome: RedeemOutcome | null; receipt: GiftReceiptFailure | null } = { outcome: null, receipt: null };
        const redeem = async (session: SplitSession | null) => {
          held.outcome = gift.needsRedemption(sale) ? await gift.redeem(sale, next, generation, session?.giftHooks()) : { kind: 'redeemed' };
          if (held.outcome.kind !== 'redeemed') return false;
          held.receipt = await issueGiftReceipt(session?.giftReceiptHooks() ?? null);
          // Without its receipt the split sale ends here, the voucher given back.
          if (held.receipt && session) await session.cancel();
          return held.receipt === null;
        };
        if (next === 'mixed') {
          const refused = await split.start(redeem);
          if (refused) return fail(refused);
          splitBegun = held.outcome?.kind === 'redeemed' && held.receipt === null;
        } else {
          await redeem(null);
        }
        const outcome = held.outcome ?? { kind: 'superseded' };
        if (outcome.kind === 'superseded') return;
        if (outcome.kind !== 'redeemed') {
          if (outcome.kind === 'unresolved') recovery.markOutcomeUnconfirmed(`GIFT_REDEMPTION_UNRESOLVED:${clientOrderId.current}`);
          return fail(outcome.message);
        }
        if (held.receipt) {
          fail(held.receipt.message);
          if (held.receipt.unresolved) recovery.markOutcomeUnconfirmed(`CASH_RECEIPT_RESULT_UNCONFIRMED:${held.receipt.message}`);
          return;
        }
      }
      prepared.current = true;
    } finally {
      busy.current = null;
    }
    if (total === 0 && (next === 'card' || next === 'easy')) {
      // All paid by the voucher: the order is made without the terminal.
      props.onPaymentStart({ total, method: tenderLabel(next) });
      setStep('processing');
      const result = await createOrder(payload(next, null));
      if (result.success) return succeed(result, next);
      if (result.commitAmbiguous) return orderAmbiguous();
      return fail(orderRefusalText(result.error, takeout));
    }
    if (next === 'cash') {
      setStep('cash-input');
    } else if (next === 'card') {
      void payCard();
    } else if (next === 'easy') {
      props.onPaymentStart({ total, method: tenderLabel('easy') });
      setStep('processing');
      simplePay.start();
    } else if (next === 'store_prepaid') {
      void payStorePrepaid();
    } else if (next === 'mixed') {
      if (splitBegun) return setStep('select-method');
      const refused = await split.start();
      if (refused) fail(refused);
    }
  };

  // ------------------------------------------------------------ store prepaid

  const storePrepaidJournal = {
    begin: beginStorePrepaidWal,
    recordDebit: recordStorePrepaidDebit,
    update: updateStorePrepaidWal,
    clear: clearStorePrepaidWal,
    // Once the order exists the record only goes to headquarters' list; before, the deferral settles it.
    handOver: async (record: StorePrepaidRecord, reason: string) => {
      if (recovery.marks().committed) await handOverPrepaid(record, reason);
      else recovery.enterAutoRecovery(reason);
    },
  };

  const payStorePrepaid = async () => {
    const prepaid = props.prepaidContext;
    if (busy.current) return;
    if (!prepaid) return fail('회원 정보가 없습니다.');
    if (prepaid.balance < total) return fail(`선입금 잔액이 부족합니다. (잔액 ${prepaid.balance}원)`);
    if (!Number.isInteger(total) || total <= 0) return fail('선입금 차감 금액이 올바르지 않습니다.');
    if (!resolvedStoreId || prepaid.storeId !== resolvedStoreId) return fail('회원 선입금 매장과 현재 POS 매장이 일치하지 않습니다.');
    busy.current = 'approval';
    props.onPaymentStart({ total, method: tenderLabel('store_prepaid') });
    setStep('processing');
    const request = payload('store_prepaid', null);
    const outcome = await payWithStorePrepaid({
      request,
      userId: prepaid.userId,
      storeId: resolvedStoreId,
      balance: prepaid.balance,
      fingerprint: fingerprintOf({ storeId: resolvedStoreId, items: request.items, total, paymentMethod: 'store_prepaid', prepaidUserId: prepaid.userId }),
      proofs: {
        p_device_order_token: deviceOrderToken,
        p_operator_token: auth.operatorToken,
        p_device_id: getPosDeviceId(),
        p_staff_id: auth.staff?.id ?? null,
      },
      rpc,
      createOrder,
      journal: storePrepaidJournal,
    }).finally(() => {
      busy.current = null;
    });
    if (outcome.kind === 'created') {
      setPrepaidBalance({ before: outcome.balanceBefore, after: outcome.balanceAfter });
      setPrintReceipt(readPrepaidPrintSettings().autoPrintReceipt);
      succeed(outcome.result, 'store_prepaid');
      return;
    }
    if (outcome.kind === 'failed' && outcome.accountGone) props.onPrepaidAccountUnavailable(prepaid.userId);
    fail(outcome.message);
  };

  // ------------------------------------------------------------ cash

  const payCash = async () => {
    if (busy.current || (cashReceived < total && cashText !== '')) return;
    props.onPaymentStart({ total, method: tenderLabel('cash') });
    setStep('processing');
    let receipt: CashReceiptRecord | null = null;
    if (cashReceiptOn && total > 0 && isDesktopShell()) {
      busy.current = 'approval';
      const issued = await issueCashReceipt(total, cashReceiptPurpose).finally(() => {
        busy.current = null;
      });
      if (!issued.ok) {
        fail(issued.message);
        if (issued.unresolved) recovery.markOutcomeUnconfirmed(`CASH_RECEIPT_RESULT_UNCONFIRMED:${issued.message}`);
        return;
      }
      receipt = issued.receipt;
      saleReceipts.current = [...saleReceipts.current, receipt];
    }
    const result = await createOrder(payload('cash', receipt ? cashReceiptCardInfo([receipt]) : null));
    if (result.success) {
      if (receipt) setIssuedReceipts([receipt]);
      if (isDesktopShell()) {
        void openCashDrawer().catch((failure) => console.warn(receipt ? '[POS] cash-receipt drawer open failed' : '[POS] cash drawer open failed', failure));
      }
      succeed(result, 'cash');
    } else if (result.commitAmbiguous) {
      orderAmbiguous();
    } else if (receipt) {
      busy.current = 'approval';
      const undone = await recovery.compensateSideEffects().finally(() => {
        busy.current = null;
      });
      fail(undone ? `${orderRefusalText(result.error, takeout)} 발행된 현금영수증은 자동 취소했습니다.` : '현금영수증 또는 기프티콘 자동 보상이 완료되지 않았습니다.');
    } else {
      fail(orderRefusalText(result.error, takeout));
    }
  };

  // ------------------------------------------------------------ card

  const payCard = async () => {
    if (busy.current) return;
    busy.current = 'approval';
    // From here the cancel button asks for a cancel: before the terminal is asked it stops the
    // sale, after that it waits for the terminal's answer.
    cardCancel.current = false;
    cardPending.current = true;
    props.onPaymentStart({ total, method: tenderLabel('card') });
    setStep('processing');
    setApprovedAfterCancel(false);
    const dispatch = generations.startDispatch();
    const isCurrent = () => generations.isDispatchCurrent(dispatch);
    const endCardRequest = () => {
      cardPending.current = false;
      setCardCancelRequested(false);
    };
    const notPrepared = await prepareCardTerminal(cardTerminal, total);
    if (notPrepared || !isCurrent()) {
      endCardRequest();
      busy.current = null;
      if (!notPrepared) return;
      fail(notPrepared.message);
      if (notPrepared.timedOut) recovery.markOutcomeUnconfirmed(`PREPARATION_TIMEOUT:${clientOrderId.current}`);
      return;
    }
    const request = payload('card', null);
    let record: PurchaseRecord;
    try {
      await recovery.releaseStalePaymentJournals();
      record = await beginPurchaseWal({
        clientOrderId: request.clientOrderId,
        fingerprint: fingerprintOf({ storeId: resolvedStoreId, items: request.items, total, paymentMethod: 'card' }),
        method: 'card',
        amount: total,
      });
    } catch (failure) {
      endCardRequest();
      busy.current = null;
      fail(`결제 전 복구 기록을 저장하지 못했습니다 (${String(failure)}).`);
      return;
    }
    if (cardCancel.current) {
      // Cancelled before the terminal was asked: nothing was charged, the sale goes back to the tenders.
      endCardRequest();
      return endWithoutApproval({ kind: 'declined', result: failedPaymentResult('POS_CANCEL_REQUESTED', CARD_CANCELLED_BEFORE_REQUEST) }, true, record);
    }
    let outcome: CardOutcome;
    try {
      outcome = await requestCardApproval(cardTerminal, { amount: total, isCurrent });
    } catch (failure) {
      const result = failedPaymentResult('TERMINAL_REQUEST_FAILED', String(failure));
      outcome = { kind: 'unconfirmed', result, reason: 'TERMINAL_REQUEST_FAILED' };
    } finally {
      endCardRequest();
    }
    if (!isCurrent()) {
      busy.current = null;
      await settleDetachedCardOutcome(outcome, total, detachedCardDeps(record, total));
      return;
    }
    const approval = outcome.result;
    const cancelWasRequested = cardCancel.current;
    cardCancel.current = false;
    if (outcome.kind === 'approved' && cancelWasRequested) setApprovedAfterCancel(true);
    if (outcome.kind !== 'approved') return endWithoutApproval(outcome, cancelWasRequested, record);
    const seenBefore = cancelTargetOf(approval, total, 'credit');
    if (seenBefore && recovery.isApprovalSettled(seenBefore)) {
      // An approval already ordered or cancelled (a lookup that found an earlier sale's): whether
      // this request charged the card is unknown, and the earlier approval is not this sale's to cancel.
      return endWithoutApproval({ kind: 'unconfirmed', result: approval, reason: 'APPROVAL_ALREADY_SETTLED' }, false, record);
    }
    recovery.noteApproval(approval, total, 'credit');
    lastResult.current = approval;
    if (missingApprovalFields(approval).length > 0) {
      // Charged, but without what the order and a later refund need: cancelled at once, never ordered.
      const end = await settleIncompleteApproval(
        approval,
        total,
        incompleteApprovalDeps(record, {
          clientOrderId: clientOrderId.current,
          forgetApproval: () => {
            lastResult.current = null;
          },
          undoSideEffects: () => recovery.compensateSideEffects(),
        }),
      ).finally(() => {
        busy.current = null;
      });
      fail(end.message);
      if (end.recovery) recovery.enterAutoRecovery(end.recovery);
      return;
    }
    const cardInfo = cardInfoOf(approval, 'card');
    const orderRequest = { ...request, cardInfo };
    const approved = {
      approval_no: approval.approval_no ?? '',
      ...(approval.transaction_id ? { transaction_id: approval.transaction_id } : {}),
      ...(approval.transaction_date ? { transaction_date: approval.transaction_date } : {}),
      ...(approval.card_name ? { card_name: approval.card_name } : {}),
    };
    try {
      record = await updatePurchaseWal(record, { state: 'committing', approval: approved, commitPayload: { ...orderRequest } });
    } catch (failure) {
      // The approval is not kept anywhere durable: it must not become an order this page could forget.
      console.error('[POS] purchase WAL approval write failed', failure);
      const cancelled = await cancelApproval(approved, total);
      busy.current = null;
      if (cancelled) {
        settleApproval(approval);
        await clearPurchaseWal(record).catch(() => undefined);
        fail(`결제 기록을 저장하지 못해 주문을 중단했습니다.${APPROVAL_CANCELLED}`);
      } else {
        fail(`승인된 결제 복구 기록 저장 실패: ${String(failure)}`);
        recovery.enterAutoRecovery(`승인된 결제 복구 기록 저장 실패: ${String(failure)}`);
      }
      return;
    }
    if (!isCurrent()) {
      // The dialog moved on between the approval and its order: the approval is never ordered.
      await cancelStaleApproval(approval, total, 'POS_CANCEL_REQUESTED', staleApprovalDeps(record, recovery)).finally(() => {
        busy.current = null;
      });
      return;
    }
    busy.current = null;
    await settleApprovedOrder(record, orderRequest);
  };

  /** A card request that brought no approval to order: the sale's side effects go back before the dialog moves on. */
  const endWithoutApproval = async (outcome: Exclude<CardOutcome, { kind: 'approved' }>, cancelWasRequested: boolean, record: PurchaseRecord) => {
    const end = await settleCardFailure(outcome, cancelWasRequested, {
      clearRecord: async () => Boolean(await clearPurchaseWal(record)),
      undoSideEffects: () => recovery.compensateSideEffects(),
      markUnconfirmed: recovery.markOutcomeUnconfirmed,
      enterAutoRecovery: (reason) => void recovery.enterAutoRecovery(reason),
    }).finally(() => {
      busy.current = null;
    });
    if (end.next === 'error') return fail(end.message);
    // The cancel the operator asked for: back to the tender choice.
    setMessage('');
    setMethod(null);
    setStep('select-method');
    props.onPaymentCancel();
  };

  /** The approval became an order or was cancelled: it is never handled again. */
  const settleApproval = (approval: PaymentResult) => {
    const target = cancelTargetOf(approval, total, 'credit');
    if (target) recovery.markApprovalSettled(target);
  };

  /** Creates the order of an approved purchase record, or cancels the approval when the database refuses it. */
  const settleApprovedOrder = async (record: PurchaseRecord, request: CreateOrderRequest): Promise<void> => {
    const result = await createOrder(request);
    if (result.success) {
      generations.finishDispatch();
      if (lastResult.current) settleApproval(lastResult.current);
      await clearPurchaseWal(record).catch((failure) =>
        console.warn('[POS] committed order retained in purchase WAL for idempotent startup cleanup', failure),
      );
      succeed(result, 'card');
      return;
    }
    if (result.commitAmbiguous) {
      // The record stays live: the deferral archives it, and nothing is cancelled.
      orderAmbiguous();
      return;
    }
    const refused = orderRefusalText(result.error, takeout);
    busy.current = 'approval';
    try {
      try {
        record = await updatePurchaseWal(record, { state: 'manual_review', reason: 'TERMINAL_CANCELLATION_STARTED:ORDER_CREATE_FAILED' });
      } catch (failure) {
        fail(refused);
        recovery.enterAutoRecovery(`단말 취소 전 복구 기록을 격리하지 못했습니다. (${String(failure)})`);
        return;
      }
      const cancelled = record.approval ? await cancelApproval(record.approval, record.amount) : false;
      if (cancelled && lastResult.current) settleApproval(lastResult.current);
      const undone = await recovery.compensateSideEffects();
      if (!cancelled || !undone) {
        fail(`${refused}${CANCEL_INCOMPLETE}`);
        recovery.enterAutoRecovery(`${refused}${CANCEL_INCOMPLETE}`);
        return;
      }
      fail(`${refused}${APPROVAL_CANCELLED}`);
      if (!(await clearPurchaseWal(record).catch(() => false))) {
        recovery.enterAutoRecovery('단말 자동 취소는 완료됐지만 결제 복구 기록을 정리하지 못했습니다.');
      }
    } finally {
      busy.current = null;
    }
  };

  // ------------------------------------------------------------ completion

  const completeSale = async () => {
    if (!completed || finished.current) return;
    finished.current = true;
    setFinishing(true);
    const { result, tender } = completed;
    try {
      if (printReceipt && isDesktopShell()) {
        const snapshot = readOrderReceiptSnapshot(result.receiptSnapshot);
        const context = receiptContextOf(auth, auth.staff?.name ?? '');
        let receipt: Record<string, unknown> | null = null;
        let cardInfo: unknown = null;
        if (snapshot) {
          const pager = result.orderId ? await lookUpPagerNumber(String(result.orderId)) : null;
          receipt = saleReceiptData({ snapshot, orderId: typeof result.orderId === 'string' ? result.orderId : null, pagerNumber: pager, tender, cashReceived, context });
          cardInfo = snapshot.card_info ?? snapshot.payments[0]?.card_info ?? null;
        } else if (result.orderId) {
          console.warn('[POS] immutable receipt snapshot unavailable; first print blocked', result.orderId);
          window.alert('서버 영수증 원본을 확인하지 못해 출력을 중단했습니다. 주문은 정상 접수되었으며, 주문내역에서 재출력해 주세요.');
        } else {
          // Waiting in the offline order queue: no snapshot exists yet, the dialog's own data is the receipt.
          const key = typeof result.clientOrderId === 'string' ? result.clientOrderId : clientOrderId.current;
          cardInfo = orderCardInfo.current;
          receipt = localSaleReceiptData({
            orderNumber: String(result.orderNumber ?? ''),
            pagerNumber: await lookUpPagerNumber(key),
            cart,
            subtotal: props.subtotal,
            discount: props.discount,
            discountLines: props.discountLines,
            total,
            tender,
            cashReceived,
            cardInfo,
            lastResult: lastResult.current,
            context,
          });
        }
        if (receipt) {
          const overrides = receiptDisplayOverrides(totalOnly ? 'totalOnly' : hideNames ? 'hideNames' : null);
          receipt.payment_details = saleDetailLines({
            snapshotLines: Array.isArray(receipt.payment_details) ? (receipt.payment_details as string[]) : [],
            cashReceipts: saleCashReceipts(issuedReceipts, cardInfo),
            prepaid: prepaidBalance ? { ...prepaidBalance, paid: snapshot ? snapshot.pricing.total : total } : null,
            customerPhone: props.prepaidContext?.phone,
          });
          // The split lines and their approvals come first.
          if (tender === 'mixed') withSplitPayments(receipt, cardInfo);
          if ((receipt.payment_details as string[]).length === 0) delete receipt.payment_details;
          const printed = await enqueueReceipt(receipt, overrides ? { displayOverrides: overrides } : {});
          if (!printed) console.warn('[POS] 영수증 출력 실패', result.orderNumber);
        }
      }
    } catch (failure) {
      console.error('[POS] receipt print preparation failed; order completion continues', failure);
    } finally {
      setFinishing(false);
      props.onComplete();
    }
  };

  // ------------------------------------------------------------ cancel and close

  const blockedText = () =>
    busy.current === 'order' ? WAIT_FOR_ORDER : busy.current === 'choice' ? WAIT_FOR_CHOICE : busy.current ? WAIT_FOR_APPROVAL : null;
  /** While the deferral is due the dialog stays on the error step with the checkout message. */
  const heldForDeferral = () => {
    if (!recovery.blocksRetry()) return false;
    setMessage(recovery.marks().checkoutMessage ?? DEFAULT_CHECKOUT_MESSAGE);
    setStep('error');
    return true;
  };
  const cancelPayment = () => {
    if (cardPending.current) {
      cardCancel.current = true;
      setCardCancelRequested(true);
      return;
    }
    const blocked = blockedText();
    if (blocked) {
      setNotice(blocked);
      return;
    }
    if (heldForDeferral()) return;
    gift.newSession();
    void undoGiftSide();
    setStep('select-method');
    setMethod(null);
    setCashText('');
    props.onPaymentCancel();
  };
  const closeDialog = () => {
    if (step === 'success') {
      void completeSale();
      return;
    }
    if (cardPending.current) {
      cancelPayment();
      setNotice('단말 승인 결과를 확인하고 취소하는 중입니다. 완료될 때까지 결제 화면을 유지해 주세요.');
      return;
    }
    const blocked = blockedText();
    if (blocked) {
      setNotice(blocked);
      return;
    }
    if (heldForDeferral()) return;
    if (split.active) {
      void split.cancel().then((refused) => refused && setNotice(refused));
      return;
    }
    void undoGiftSide();
    props.onClose();
  };

  /** Closing a simple payment's error step: its outcome is with headquarters' evidence, the counter goes on. */
  const closeSimplePayWarning = () => {
    console.info('[POS] operator closed a non-blocking simple-payment warning');
    recovery.showSimplePayWarning(`SIMPLE_PAY_WARNING_CLOSED:${clientOrderId.current}`);
    generations.newSession();
    props.onClose();
  };

  if (!open) return null;
  const checkingRecords = recovery.marks().startupChecking;
  const shortBy = cashText === '' ? 0 : total - cashReceived;
  const lineText = (line: (typeof cart)[number]) => {
    const options = Object.values(line.options).map((option) => option.name);
    return `${line.isPackaging ? '[포장] ' : ''}${line.name}${options.length ? ` (${options.join('/')})` : ''}${line.qty > 1 ? ` x${line.qty}` : ''}`;
  };
  const addCash = (amount: number) => setCashText(String(Math.min(CASH_MAX, cashReceived + amount)));
  const typeDigits = (digits: string) =>
    setCashText((current) => String(Math.min(CASH_MAX, Number(`${current}${digits}`.replace(/^0+/, '') || '0'))).replace(/^0$/, ''));

  return (
    <div className="order-modal-backdrop" role="presentation" onClick={closeDialog}>
      <div className="order-modal payment-dialog" role="dialog" aria-label="결제" onClick={(event) => event.stopPropagation()}>
        <section className="payment-summary">
          <h3>총 결제금액</h3>
          <p className="order-modal-amount" data-testid="payment-total">
            {formatWon(total)}
          </p>
          <ul>
            {cart.map((line) => (
              <li key={line.cartId}>
                <span>{lineText(line)}</span>
                <span>{formatWon((line.basePrice + line.optionPrice) * line.qty)}</span>
              </li>
            ))}
          </ul>
          <p className="payment-order-number">
            주문번호 <strong>{completed?.result.orderNumber ?? '—'}</strong>
          </p>
        </section>
        <section className="payment-main">
          {notice && <p className="order-modal-hint" role="status">{notice}</p>}
          {split.panel}
          {step === 'select-method' && !split.active && (
            <>
              <div className="order-modal-head">
                <h2>결제 수단 선택</h2>
                <button type="button" className="order-modal-x" aria-label="닫기" onClick={closeDialog}>
                  ✕
                </button>
              </div>
              {/* No tender is offered while the opening's check of earlier payment records runs. */}
              <div className="payment-tenders">
                <button type="button" disabled={checkingRecords} onClick={() => void chooseTender('card')}>
                  💳 신용카드
                </button>
                <button type="button" disabled={checkingRecords} onClick={() => void chooseTender('cash')}>
                  💵 현금
                </button>
                <button type="button" disabled={checkingRecords} onClick={() => void chooseTender('easy')}>
                  📱 간편결제
                </button>
                <button
                  type="button"
                  disabled={checkingRecords || total <= 0 || !props.prepaidContext || props.prepaidContext.balance < total}
                  onClick={() => void chooseTender('store_prepaid')}
                >
                  🏪 선입금
                  <small>
                    {total <= 0
                      ? '추가 결제금액 0원 — 카드·현금·간편결제 선택'
                      : !props.prepaidContext
                        ? '회원 적용 후 사용 가능'
                        : props.prepaidContext.balance < total
                          ? `잔액 부족 (${formatWon(props.prepaidContext.balance)})`
                          : `잔액 ${formatWon(props.prepaidContext.balance)}`}
                  </small>
                </button>
                <button
                  type="button"
                  disabled={checkingRecords || total <= 0}
                  title={total === 0 ? '추가 결제금액이 없어 복합결제를 사용할 수 없습니다.' : undefined}
                  onClick={() => void chooseTender('mixed')}
                >
                  ＋ 복합결제
                </button>
              </div>
              {giftReceiptOffered && props.inumberRedemption && (
                <div className="payment-cash-receipt">
                  <label>
                    <input type="checkbox" checked={giftReceiptOn} onChange={(event) => setGiftReceiptOn(event.target.checked)} /> 교환권/금액권 현금영수증 발행
                  </label>
                  {giftReceiptOn && (
                    <div role="radiogroup">
                      <label>
                        <input type="radio" name="gift-receipt-purpose" checked={giftReceiptPurpose === '00'} onChange={() => setGiftReceiptPurpose('00')} /> 소득공제 (개인)
                      </label>
                      <label>
                        <input type="radio" name="gift-receipt-purpose" checked={giftReceiptPurpose === '01'} onChange={() => setGiftReceiptPurpose('01')} /> 지출증빙 (사업자)
                      </label>
                    </div>
                  )}
                  <small>교환권/금액권 사용액 {props.inumberRedemption.amount.toLocaleString('ko-KR')}원 기준으로 단말에서 식별번호를 입력받습니다.</small>
                </div>
              )}
              <DiscountGroupButtons
                groups={props.discountGroups}
                applied={props.appliedDiscountGroup}
                onOpen={props.onOpenDiscountGroup}
                onClear={props.onClearDiscountGroup}
              />
            </>
          )}
          {step === 'cash-input' && (
            <>
              <div className="order-modal-head">
                <button type="button" aria-label="뒤로" onClick={cancelPayment}>
                  ←
                </button>
                <h2>현금 결제</h2>
                <button type="button" className="order-modal-x" aria-label="닫기" onClick={closeDialog}>
                  ✕
                </button>
              </div>
              <dl className="payment-cash">
                <dt>받을 금액</dt>
                <dd>{formatWon(total)}</dd>
                <dt>받은 금액</dt>
                <dd>
                  <input
                    aria-label="받은 금액"
                    inputMode="numeric"
                    placeholder={`${formatWon(total)} (딱 맞춤)`}
                    value={cashText === '' ? '' : Number(cashText).toLocaleString('ko-KR')}
                    onChange={(event) => setCashText(event.target.value.replace(/\D/g, '').replace(/^0+/, '').slice(0, 8))}
                  />
                </dd>
                <dt>{shortBy > 0 ? '부족 금액' : '거스름돈'}</dt>
                <dd>{formatWon(Math.abs(shortBy))}</dd>
              </dl>
              {giftReceiptOn && giftReceiptOffered && props.inumberRedemption && (
                <p className="order-modal-hint">
                  교환권/금액권 사용분 현금영수증 별도 발행 예정
                  <small>교환권/금액권 사용액 {props.inumberRedemption.amount.toLocaleString('ko-KR')}원은 매장 명의 현금영수증으로 별도 발행됩니다.</small>
                </p>
              )}
              {total > 0 ? (
                <div className="payment-cash-receipt">
                  <label>
                    <input type="checkbox" checked={cashReceiptOn} onChange={(event) => setCashReceiptOn(event.target.checked)} /> 현금영수증 발행
                  </label>
                  {cashReceiptOn && (
                    <>
                      <label>
                        <input type="radio" name="cash-receipt-purpose" checked={cashReceiptPurpose === '00'} onChange={() => setCashReceiptPurpose('00')} />{' '}
                        소득공제 (개인)
                      </label>
                      <label>
                        <input type="radio" name="cash-receipt-purpose" checked={cashReceiptPurpose === '01'} onChange={() => setCashReceiptPurpose('01')} />{' '}
                        지출증빙 (사업자)
                      </label>
                      <small>식별번호는 단말기 입력</small>
                    </>
                  )}
                </div>
              ) : (
                <p className="order-modal-hint">
                  받을 금액이 0원이라 현금영수증을 발행할 수 없습니다. 교환권/금액권 사용분은 결제수단 화면의 '교환권/금액권 현금영수증 발행'을 체크해 주세요.
                </p>
              )}
              <div className="payment-quick">
                <button type="button" onClick={() => setCashText(String(total))}>
                  딱 맞춤
                </button>
                {[1000, 5000, 10000, 50000].map((amount) => (
                  <button key={amount} type="button" onClick={() => addCash(amount)}>
                    +{amount >= 10000 ? `${amount / 10000}만` : `${amount / 1000}천`}
                  </button>
                ))}
              </div>
              <div className="payment-keypad">
                {['1', '2', '3', '4', '5', '6', '7', '8', '9', '00', '0'].map((digits) => (
                  <button key={digits} type="button" aria-label={`${digits} 입력`} onClick={() => typeDigits(digits)}>
                    {digits}
                  </button>
                ))}
                <button type="button" aria-label="한 자리 지우기" onClick={() => setCashText((current) => current.slice(0, -1))}>
                  ⌫
                </button>
                <button type="button" onClick={() => setCashText('')}>
                  전체 지우기
                </button>
              </div>
              <button type="button" className="payment-primary" disabled={shortBy > 0} onClick={() => void payCash()}>
                결제 완료
              </button>
            </>
          )}
          {step === 'processing' && (
            <div className="payment-processing">
              <h2>{method === 'card' ? '카드 결제 진행 중' : '결제 처리 중'}</h2>
              <p>
                {cardCancelRequested
                  ? '결제 취소를 확인하는 중입니다. 카드 단말기 창의 X를 누르면 바로 취소됩니다. 손님이 이미 카드를 댔다면 결제가 정상 완료됩니다.'
                  : method === 'card'
                    ? '단말기에 카드를 꽂거나 대주세요.'
                    : '잠시만 기다려주세요.'}
              </p>
              <button type="button" disabled={cardCancelRequested} onClick={cancelPayment}>
                {cardCancelRequested ? '취소 확인 중…' : '결제 취소'}
              </button>
            </div>
          )}
          {step === 'error' && (
            <div className="payment-error">
              <div className="order-modal-head">
                <h2>{message === ORDER_SAVE_UNCONFIRMED ? '주문 확인' : '! 결제 실패'}</h2>
                <button type="button" className="order-modal-x" aria-label="닫기" onClick={closeDialog}>
                  ✕
                </button>
              </div>
              <p role="alert">{message}</p>
              {unconfirmed ? (
                // Nothing is charged again until the deferral has settled the sale.
                <button type="button" disabled>
                  {PLEASE_WAIT}
                </button>
              ) : (
                <button
                  type="button"
                  onClick={() => {
                    setMessage('');
                    cancelSent.current = false;
                    setStep('select-method');
                  }}
                >
                  다시 시도
                </button>
              )}
              {method === 'easy' && (
                <button type="button" disabled={recovery.marks().deferring} onClick={closeSimplePayWarning}>
                  닫기
                </button>
              )}
            </div>
          )}
          {step === 'success' && completed && (
            <div className="payment-success">
              <p className="payment-check">✓</p>
              <h2>결제 완료</h2>
              <p>주문번호: {String(completed.result.orderNumber ?? '')}</p>
              <dl>
                <dt>결제수단</dt>
                <dd>{tenderLabel(completed.tender)}</dd>
                <dt>결제금액</dt>
                <dd>{formatWon(total)}</dd>
              </dl>
              {setAsideNotice && <p className="order-modal-hint">{setAsideNotice}</p>}
              {approvedAfterCancel && (
                <p className="order-modal-hint">취소 전에 카드 승인이 완료되어 정상 결제로 처리했습니다. 필요하면 지난 주문에서 환불할 수 있습니다.</p>
              )}
              <label>
                <input type="checkbox" checked={printReceipt} onChange={(event) => setPrintReceipt(event.target.checked)} /> 영수증 출력
              </label>
              {printReceipt && (
                <>
                  <label>
                    <input type="checkbox" checked={hideNames} onChange={(event) => setHideNames(event.target.checked)} /> 이 영수증만 상품명 숨김
                  </label>
                  <label>
                    <input type="checkbox" checked={totalOnly} onChange={(event) => setTotalOnly(event.target.checked)} /> 이 영수증만 합계 금액만
                    출력
                  </label>
                </>
              )}
              <button type="button" className="payment-primary" disabled={finishing} onClick={() => void completeSale()}>
                {finishing ? '처리 중…' : '새 주문 시작'}
              </button>
            </div>
          )}
        </section>
      </div>
      <SimplePayDialog {...simplePay.dialogProps(total)} />
    </div>
  );
}
