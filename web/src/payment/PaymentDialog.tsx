// The counter's payment dialog: the tender choice, cash with the drawer, card
// approval at the terminal, the order creation that turns the payment into
// exactly one order, and the success step with the sale receipt.
//
// A card approval is written to the purchase journal before the order is
// asked for, with the order it pays for. Whatever happens next, the journal
// decides: an order that was created clears it; an order refused by the
// database has its approval cancelled at the terminal; an outcome nobody can
// prove is archived for headquarters and the counter is released. When the
// page comes back with a live record (a reload mid-sale), the record's own
// order is sent again under its client order id, which the database creates
// at most once.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { randomUuid } from '../browser/uuid';
import { supabase } from '../db/client';
import { archiveAndClearPurchaseWal } from '../journals/recoveryArchive';
import { beginPurchaseWal, clearPurchaseWal, loadPurchaseWal, updatePurchaseWal, type PurchaseRecord } from '../journals/purchaseJournal';
import { fingerprintOf } from '../journals/recordChecks';
import { isDesktopShell } from '../native/bridge';
import { openCashDrawer } from '../native/printer';
import { cancelTerminalPayment } from '../native/terminal';
import { holdTerminalActivity } from '../native/terminalActivity';
import type { PaymentResult } from '../native/types';
import type { CreateOrderRequest, CreateOrderResult } from '../ordering/checkout';
import { useOrderScreenSeams, type PaymentDialogProps } from '../ordering/orderSeams';
import { readOrderReceiptSnapshot } from '../orders/receiptSnapshot';
import { lookUpPagerNumber } from '../orders/pagerRegistry';
import { enqueueReceipt } from '../printing/printQueue';
import { receiptDisplayOverrides } from '../printing/receiptDisplay';
import { readPrepaidPrintSettings } from '../printing/printSettings';
import { formatWon } from '../rules/money';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { appendEmergencyLog } from './emergencyRecoveryLog';
import { cancelIssuedReceipt, issueCashReceipt } from './cashReceiptIssue';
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
import { requestCardPayment } from './terminalPayments';
import { cardInfoOf, cashReceiptCardInfo, cashReceiptLines, isTakeoutSale, type CashReceiptRecord, orderLines, saleReceiptData, tenderLabel, validateCart, type Tender } from './saleOrder';
import { SimplePayDialog } from '../simplePay/SimplePayDialog';
import { useSingleSimplePay } from '../simplePay/useSingleSimplePay';
import { splitFingerprint } from '../splitTender/splitSession';
import { useSplitTender } from '../splitTender/SplitTenderPanel';
import { withSplitPayments } from '../splitTender/splitReceipt';
import { releaseLeftoverSplit } from '../splitTender/leftoverSplit';
import './paymentDialog.css';

type Step = 'select-method' | 'cash-input' | 'processing' | 'success' | 'error';

export const ORDER_SAVE_UNCONFIRMED = '주문 저장을 확인하지 못했습니다. 주문 목록에 없을 때만 다시 결제해 주세요.';
export const ORDER_FAILED = '주문 생성에 실패했습니다.';
const CASH_MAX = 99_999_999;
const SHELL_ONLY = '카드·간편결제는 POS 본체(데스크톱 프로그램)에서만 사용할 수 있습니다.';
const WAIT_FOR_ORDER = '주문 저장 결과를 확인하는 중입니다. 완료될 때까지 결제 화면을 유지해 주세요.';
const WAIT_FOR_APPROVAL = '승인 또는 잔액 차감 요청이 처리 중입니다. 결과가 확인될 때까지 기다려 주세요.';
export const TERMINAL_RESULT_UNKNOWN =
  '단말기 응답을 받지 못해 승인 여부를 확인하지 못했습니다. 단말기 거래내역을 확인한 뒤에만 다시 결제해 주세요. 본사 확인 목록에 기록했습니다.';
const APPROVAL_CANCELLED = ' 카드 승인은 자동 취소했습니다.';
const APPROVAL_CANCEL_FAILED =
  '주문을 만들지 못했고 카드 승인 자동 취소도 확인하지 못했습니다. 결제 내역을 본사에 전달했습니다. 고객에게 다시 결제하지 마세요.';

const rpc = async (name: string, args: Record<string, unknown>) => {
  const { data, error } = await supabase.rpc(name, args);
  return { data, error };
};

/**
 * Hands a purchase record to headquarters' list and clears it. When the
 * archive cannot take it, the record goes to the emergency log, and is
 * cleared only once that log reads back with it; otherwise it stays live.
 */
async function handOver(record: PurchaseRecord, reason: string): Promise<void> {
  try {
    await archiveAndClearPurchaseWal(record, reason);
    return;
  } catch (failure) {
    console.error('[POS] deferred recovery archive failed', failure);
    const logged = appendEmergencyLog({
      reason,
      detail: record.reason ?? null,
      error: String(failure),
      operationIds: [record.operationId],
      entries: { purchase: record },
    });
    if (logged) await clearPurchaseWal(record).catch((clearFailure) => console.warn('[POS] purchase WAL clear after emergency log failed', clearFailure));
  }
}

/** The same for a store prepaid record. */
async function handOverPrepaid(record: StorePrepaidRecord, reason: string): Promise<void> {
  try {
    await archiveAndClearStorePrepaidWal(record, reason);
  } catch (failure) {
    console.error('[POS] deferred recovery archive failed', failure);
    const logged = appendEmergencyLog({
      reason,
      detail: record.reason ?? null,
      error: String(failure),
      operationIds: [record.operationId],
      entries: { storePrepaid: record },
    });
    if (logged) await clearStorePrepaidWal(record).catch(() => undefined);
  }
}

const STORE_PREPAID_JOURNAL = {
  begin: beginStorePrepaidWal,
  recordDebit: recordStorePrepaidDebit,
  update: updateStorePrepaidWal,
  clear: clearStorePrepaidWal,
  handOver: handOverPrepaid,
};

/** Cancels an approval at the terminal, two tries; true when the terminal confirmed it. */
async function cancelApproval(approval: { approval_no: string; transaction_id?: string; transaction_date?: string }, amount: number) {
  if (!approval.transaction_id || !approval.transaction_date) return false;
  for (let attempt = 1; attempt <= 2; attempt++) {
    try {
      const answer = await cancelTerminalPayment(approval.approval_no, approval.transaction_id, approval.transaction_date, amount, 'credit');
      if (answer.success) return true;
    } catch (failure) {
      console.warn('[POS] pending terminal approval cancel exception', failure);
    }
  }
  return false;
}

interface Completed {
  result: CreateOrderResult;
  tender: Tender;
}

export function PaymentDialog(props: PaymentDialogProps) {
  const { open, cart, grandTotal: total, onCreateOrder } = props;
  const auth = useAuth();
  const seams = useOrderScreenSeams();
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
  const [unconfirmed, setUnconfirmed] = useState(false);
  const [completed, setCompleted] = useState<Completed | null>(null);
  const [printReceipt, setPrintReceipt] = useState(false);
  const [hideNames, setHideNames] = useState(false);
  const [totalOnly, setTotalOnly] = useState(false);
  const [finishing, setFinishing] = useState(false);
  const busy = useRef<'choice' | 'approval' | 'order' | null>(null);
  const clientOrderId = useRef(randomUuid());
  const finished = useRef(false);
  const cancelSent = useRef(false);

  const takeout = isTakeoutSale(cart, props.isPackaging);
  const cashReceived = cashText === '' ? 0 : Number(cashText);

  // A new opening is a new sale; while open the terminal counts as busy.
  useEffect(() => {
    if (!open) return;
    clientOrderId.current = randomUuid();
    finished.current = false;
    cancelSent.current = false;
    setStep('select-method');
    setMethod(null);
    setCashText('');
    setMessage('');
    setCompleted(null);
    setPrintReceipt(false);
    setCashReceiptOn(false);
    setIssuedReceipts([]);
    const release = holdTerminalActivity();
    void recoverPurchase().then((text) => text && setNotice(text));
    void releaseLeftoverSplit().then((text) => text && setNotice(text));
    return release;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const fail = useCallback(
    (text: string) => {
      setMessage(text);
      setStep('error');
      if (!cancelSent.current) {
        cancelSent.current = true;
        props.onPaymentCancel();
      }
    },
    [props],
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
  const createOrder = (request: CreateOrderRequest): Promise<CreateOrderResult> => {
    if (running.current) return running.current;
    busy.current = 'order';
    running.current = onCreateOrder(request).finally(() => {
      running.current = null;
      busy.current = null;
    });
    return running.current;
  };

  const succeed = (result: CreateOrderResult, tender: Tender) => {
    setCompleted({ result, tender });
    setStep('success');
    props.onPaymentComplete({ orderNumber: result.orderNumber ?? '', total, method: tenderLabel(tender) });
  };

  const simplePay = useSingleSimplePay({
    total,
    createOrder: (cardInfo) => createOrder(payload('easy', cardInfo)),
    onCreated: (result) => succeed(result, 'easy'),
    onFailed: (text, retry) => {
      if (!retry) setUnconfirmed(true);
      fail(text);
    },
    onExit: () => cancelPayment(),
  });

  const split = useSplitTender({
    total,
    clientOrderId: clientOrderId.current,
    fingerprint: splitFingerprint({ storeId: resolvedStoreId, items: orderLines(cart), total }),
    createOrder: (cardInfo) => createOrder(payload('mixed', cardInfo)),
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
      if (!end.retry) setUnconfirmed(true);
      fail(end.message);
    },
  });

  // ------------------------------------------------------------ tender choice

  const chooseTender = async (next: Tender) => {
    if (busy.current || unconfirmed) return;
    if ((next === 'card' || next === 'easy') && !isDesktopShell()) {
      fail(SHELL_ONLY);
      return;
    }
    busy.current = 'choice';
    setMethod(next);
    try {
      if (resolvedStoreId) {
        const checked = await validateCart(rpc, resolvedStoreId, cart);
        if (!checked.ok) {
          fail(checked.message);
          return;
        }
      }
    } finally {
      busy.current = null;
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
      const refused = await split.start();
      if (refused) fail(refused);
    }
  };

  // ------------------------------------------------------------ store prepaid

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
      journal: STORE_PREPAID_JOURNAL,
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
        if (issued.unresolved) setUnconfirmed(true);
        fail(issued.message);
        return;
      }
      receipt = issued.receipt;
    }
    const result = await createOrder(payload('cash', receipt ? cashReceiptCardInfo([receipt]) : null));
    if (result.success) {
      if (receipt) setIssuedReceipts([receipt]);
      if (isDesktopShell()) {
        void openCashDrawer().catch((failure) => console.warn(receipt ? '[POS] cash-receipt drawer open failed' : '[POS] cash drawer open failed', failure));
      }
      succeed(result, 'cash');
    } else if (result.commitAmbiguous) {
      setUnconfirmed(true);
      fail(ORDER_SAVE_UNCONFIRMED);
    } else if (receipt) {
      const undone = await cancelIssuedReceipt(receipt);
      if (!undone) setUnconfirmed(true);
      fail(undone ? `${result.error ?? ORDER_FAILED} 발행된 현금영수증은 자동 취소했습니다.` : '현금영수증 또는 기프티콘 자동 보상이 완료되지 않았습니다.');
    } else {
      fail(result.error ?? ORDER_FAILED);
    }
  };

  // ------------------------------------------------------------ card

  const payCard = async () => {
    if (busy.current) return;
    busy.current = 'approval';
    props.onPaymentStart({ total, method: tenderLabel('card') });
    setStep('processing');
    const request = payload('card', null);
    let record: PurchaseRecord;
    try {
      record = await beginPurchaseWal({
        clientOrderId: request.clientOrderId,
        fingerprint: fingerprintOf({ storeId: resolvedStoreId, items: request.items, total, paymentMethod: 'card' }),
        method: 'card',
        amount: total,
      });
    } catch (failure) {
      busy.current = null;
      fail(`결제 전 복구 기록을 저장하지 못했습니다 (${String(failure)}).`);
      return;
    }
    let approval: PaymentResult;
    try {
      approval = await requestCardPayment({ amount: total, payment_method: 'credit', installment: 0 });
    } catch (failure) {
      approval = { success: false, error_code: 'TERMINAL_REQUEST_FAILED', message: String(failure) } as PaymentResult;
    }
    busy.current = null;
    if (!approval.success) {
      // No approval to order. Only an answer of the terminal itself is a decline; without one the
      // card may have been charged, and the record goes to headquarters' list before the counter moves on.
      const declined = approval.raw_response !== null && approval.raw_response !== undefined;
      if (declined) await clearPurchaseWal(record).catch((failure) => console.warn('[POS] purchase WAL close after a decline failed', failure));
      else await handOver(record, `TERMINAL_RESULT_UNKNOWN:${approval.error_code ?? ''}`);
      fail(declined ? approval.message || '카드 결제가 승인되지 않았습니다.' : `${TERMINAL_RESULT_UNKNOWN} (${approval.message ?? approval.error_code ?? ''})`);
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
      if (!cancelled) await handOver(record, 'APPROVAL_EVIDENCE_WRITE_FAILED');
      else await clearPurchaseWal(record).catch(() => undefined);
      fail(cancelled ? `결제 기록을 저장하지 못해 주문을 중단했습니다.${APPROVAL_CANCELLED}` : APPROVAL_CANCEL_FAILED);
      return;
    }
    await settleApprovedOrder(record, orderRequest, true);
  };

  /** Creates the order of an approved purchase record, or cancels the approval when the database refuses it. */
  const settleApprovedOrder = async (record: PurchaseRecord, request: CreateOrderRequest, onScreen: boolean): Promise<string> => {
    const result = await (onScreen ? createOrder(request) : createRecoveredOrder(request));
    if (result.success) {
      await clearPurchaseWal(record).catch((failure) =>
        console.warn('[POS] committed order retained in purchase WAL for idempotent startup cleanup', failure),
      );
      if (onScreen) succeed(result, 'card');
      return `이전 카드 결제의 주문을 확인했습니다 (주문번호 ${String(result.orderNumber ?? '')}).`;
    }
    if (result.commitAmbiguous) {
      await handOver(record, `ORDER_COMMIT_RESULT_AMBIGUOUS:${request.clientOrderId}`);
      if (onScreen) {
        setUnconfirmed(true);
        fail(ORDER_SAVE_UNCONFIRMED);
      }
      return ORDER_SAVE_UNCONFIRMED;
    }
    const cancelled = record.approval ? await cancelApproval(record.approval, record.amount) : false;
    if (cancelled) await clearPurchaseWal(record).catch(() => undefined);
    else await handOver(record, `PENDING_APPROVAL_AUTO_CANCEL_FAILED:${result.error ?? ''}`);
    const text = cancelled ? `${result.error ?? ORDER_FAILED}${APPROVAL_CANCELLED}` : APPROVAL_CANCEL_FAILED;
    if (onScreen) fail(text);
    return text;
  };

  /**
   * The order of an earlier sale, from its journaled payload alone: the cart on
   * screen now (its coupons, customer, stamps and group follow-ups) belongs to
   * another sale and must not be joined to it.
   */
  const createRecoveredOrder = (request: CreateOrderRequest): Promise<CreateOrderResult> =>
    seams.createPosOrder({
      items: request.items,
      subtotal: request.subtotal,
      discount: request.discount,
      total: request.total,
      paymentMethod: request.paymentMethod,
      pickupType: request.pickupType === 'takeout' ? 'takeout' : 'store',
      cardInfo: request.cardInfo ?? null,
      clientOrderId: request.clientOrderId,
      inumberRedemption: null,
      barcodeCode: null,
      printedCode: null,
      userCouponCode: null,
      stampCouponIds: [],
      skipKitchenPrint: false,
    });

  /** A purchase record left by an earlier page: its order is settled before anything else is sold. */
  const recoverPurchase = async (): Promise<string> => {
    let record: PurchaseRecord | null;
    try {
      record = await loadPurchaseWal();
    } catch (failure) {
      console.error('[POS] purchase WAL unreadable at payment open', failure);
      return '';
    }
    if (!record || record.state === 'manual_review') {
      if (record) await handOver(record, record.reason ?? 'MANUAL_REVIEW');
      return '';
    }
    if ((record.state === 'approved' || record.state === 'committing') && record.commitPayload && record.approval) {
      busy.current = 'order';
      try {
        return await settleApprovedOrder(record, record.commitPayload as unknown as CreateOrderRequest, false);
      } finally {
        busy.current = null;
      }
    }
    // Sent to the terminal, its answer never recorded: only headquarters can tell whether it was charged.
    await handOver(record, 'TERMINAL_RESULT_UNKNOWN_AT_RESTART');
    return '이전 카드 결제의 승인 여부를 확인하지 못해 본사 확인 목록으로 넘겼습니다.';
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
        if (!snapshot) {
          if (result.orderId) {
            console.warn('[POS] immutable receipt snapshot unavailable; first print blocked', result.orderId);
            window.alert('서버 영수증 원본을 확인하지 못해 출력을 중단했습니다. 주문은 정상 접수되었으며, 주문내역에서 재출력해 주세요.');
          }
        } else {
          const pager = result.orderId ? await lookUpPagerNumber(String(result.orderId)) : null;
          const receipt = saleReceiptData({
            snapshot,
            orderId: typeof result.orderId === 'string' ? result.orderId : null,
            pagerNumber: pager,
            tender,
            cashReceived,
            context: {
              storeName: auth.storeName,
              storeAddress: auth.storeAddress,
              storePhone: auth.storePhone,
              storeBizNumber: auth.storeBizNumber,
              storeOwnerName: auth.storeOwnerName,
              storeWifiSsid: auth.storeWifiSsid,
              storeWifiPassword: auth.storeWifiPassword,
              cashier: auth.staff?.name ?? '',
            },
          });
          const overrides = receiptDisplayOverrides(totalOnly ? 'totalOnly' : hideNames ? 'hideNames' : null);
          if (receipt && tender === 'mixed') withSplitPayments(receipt, snapshot.card_info);
          if (receipt && issuedReceipts.length > 0) {
            const details = Array.isArray(receipt.payment_details) ? (receipt.payment_details as string[]) : [];
            receipt.payment_details = [...cashReceiptLines(issuedReceipts), ...details];
          }
          if (receipt && prepaidBalance) {
            const won = (amount: number) => amount.toLocaleString('ko-KR');
            const details = Array.isArray(receipt.payment_details) ? (receipt.payment_details as string[]) : [];
            receipt.payment_details = [
              '─ 매장 선결제 잔액 ─',
              `선결제 충전잔액   ${won(prepaidBalance.before)}원`,
              `이번 사용액      -${won(snapshot.pricing.total)}원`,
              `결제 후 잔액      ${won(prepaidBalance.after)}원`,
              ...details,
            ];
          }
          if (receipt) {
            const printed = await enqueueReceipt(receipt, overrides ? { displayOverrides: overrides } : {});
            if (!printed) console.warn('[POS] 영수증 출력 실패', result.orderNumber);
          }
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

  const blockedText = () => (busy.current === 'order' ? WAIT_FOR_ORDER : busy.current ? WAIT_FOR_APPROVAL : null);
  const cancelPayment = () => {
    const blocked = blockedText();
    if (blocked) {
      setNotice(blocked);
      return;
    }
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
    const blocked = blockedText();
    if (blocked) {
      setNotice(blocked);
      return;
    }
    if (split.active) {
      void split.cancel().then((refused) => refused && setNotice(refused));
      return;
    }
    props.onClose();
  };

  if (!open) return null;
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
              <div className="payment-tenders">
                <button type="button" onClick={() => void chooseTender('card')}>
                  💳 신용카드
                </button>
                <button type="button" onClick={() => void chooseTender('cash')}>
                  💵 현금
                </button>
                <button type="button" disabled={total <= 0} onClick={() => void chooseTender('easy')}>
                  📱 간편결제
                </button>
                <button
                  type="button"
                  disabled={total <= 0 || !props.prepaidContext || props.prepaidContext.balance < total}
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
                  disabled={total <= 0}
                  title={total === 0 ? '추가 결제금액이 없어 복합결제를 사용할 수 없습니다.' : undefined}
                  onClick={() => void chooseTender('mixed')}
                >
                  ＋ 복합결제
                </button>
              </div>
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
                    value={cashText}
                    onChange={(event) => setCashText(event.target.value.replace(/\D/g, '').replace(/^0+/, '').slice(0, 8))}
                  />
                </dd>
                <dt>{shortBy > 0 ? '부족 금액' : '거스름돈'}</dt>
                <dd>{formatWon(Math.abs(shortBy))}</dd>
              </dl>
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
              <p>{method === 'card' ? '단말기에 카드를 꽂거나 대주세요.' : '잠시만 기다려주세요.'}</p>
              <button type="button" onClick={cancelPayment}>
                결제 취소
              </button>
            </div>
          )}
          {step === 'error' && (
            <div className="payment-error">
              <h2>{message === ORDER_SAVE_UNCONFIRMED ? '주문 확인' : '! 결제 실패'}</h2>
              <p role="alert">{message}</p>
              <button
                type="button"
                onClick={() => {
                  if (unconfirmed) {
                    // Nothing is charged again here: the order list decides, and the counter goes on.
                    setUnconfirmed(false);
                    props.onClose();
                    return;
                  }
                  setMessage('');
                  cancelSent.current = false;
                  setStep('select-method');
                }}
              >
                {unconfirmed ? '닫기' : '다시 시도'}
              </button>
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
