// What a screen does with one prepaid charge after the fact: cancel it (the
// hosted database, the card terminal for card charges, the refund receipt) and
// reprint the refund receipt of a cancelled one. Every screen that offers these
// goes through here, so the checks, the receipt and the messages are the same.
import { useAuth } from '../auth/AuthProvider';
import { isOrderMutationProofMissing } from '../auth/operatorProof';
import { mayRefund } from '../auth/staff';
import { useMemberCallDeps } from '../customers/useMemberCallDeps';
import { isDesktopShell } from '../native/bridge';
import { cancelTerminalPayment } from '../native/terminal';
import { enqueueReceipt } from '../printing/printQueue';
import { formatWon } from '../rules/money';
import { nextBillNo, posTerminalNo } from '../rules/receiptNumbers';
import {
  BALANCE_UNKNOWN_TEXT,
  cancellationMessage,
  cancelStorePrepaidCharge,
  CARD_CANCEL_CONFIRM_LINE,
  cardNote,
  printChargeRefundReceipt,
  RECEIPT_NOT_PRINTED_TEXT,
  type CancellationResult,
  type RefundStoreDetails,
} from './chargeCancellation';
import { chargeCountsAsSales, prepaidSalesStart } from './salesStart';

/** One prepaid charge as the actions need it, whichever list it was read from. */
export interface StorePrepaidCharge {
  id: string;
  amount: number;
  paymentMethod: string | null;
  approvalNo: string | null;
  customerName: string | null;
  customerPhone: string | null;
  /** The customer number; the phone stands in when there is none. */
  customerNumber: string | null;
  chargedAt: string;
}

/** The reversal of a cancelled charge: when it happened and the balance it left. */
export interface ChargeRefund {
  refundedAt: string;
  balanceAfter: number | null;
}

export interface ActionMessage {
  text: string;
  isError: boolean;
}

export interface ChargeCancelOutcome {
  message: ActionMessage;
  /** Present once the hosted database accepted the cancellation (the list should reload). */
  result: CancellationResult | null;
}

export interface PrepaidChargeActions {
  /** Whether the operator may cancel charges and reprint their refund receipts. */
  mayAct: boolean;
  /** Cancels after the cashier confirms; null when the cashier declined. */
  cancel(charge: StorePrepaidCharge, reason: string): Promise<ChargeCancelOutcome | null>;
  /** Reprints the refund receipt; `missingRefundText` is shown when the reversal is not known. */
  reprintRefund(charge: StorePrepaidCharge, refund: ChargeRefund | null, missingRefundText: string): Promise<ActionMessage>;
}

const CREDENTIALS_EXPIRED = 'POS 단말 또는 운영자 인증이 만료되었습니다. 다시 로그인한 뒤 시도해 주세요.';
const failure = (text: string): ActionMessage => ({ text, isError: true });
const displayName = (charge: StorePrepaidCharge) => charge.customerName || charge.customerPhone || '이름 미상 회원';

export function usePrepaidChargeActions(): PrepaidChargeActions {
  const auth = useAuth();
  const deps = useMemberCallDeps();
  const staff = auth.staff;
  const mayAct = mayRefund(staff);

  const storeDetails = (): RefundStoreDetails => ({
    name: auth.storeName,
    address: auth.storeAddress,
    phone: auth.storePhone,
    bizNumber: auth.storeBizNumber,
    ownerName: auth.storeOwnerName,
    wifiSsid: auth.storeWifiSsid,
    wifiPassword: auth.storeWifiPassword,
    posNo: posTerminalNo(),
    billNo: nextBillNo(),
    cashierName: staff?.name ?? '',
  });

  const cancel = async (charge: StorePrepaidCharge, reason: string): Promise<ChargeCancelOutcome | null> => {
    const refused = (text: string) => ({ message: failure(text), result: null });
    if (!mayAct) return refused('충전 취소 권한이 없습니다.');
    if (!isDesktopShell()) return refused('브라우저 환경에서는 충전 취소와 환불 영수증 출력을 사용할 수 없습니다.');
    const rpc = deps.rpc;
    if (!rpc) return refused('Supabase 연결이 구성되지 않았습니다.');
    const operatorToken = auth.operatorToken;
    if (!deps.storeId || !deps.deviceOrderToken || !operatorToken || !staff) return refused(CREDENTIALS_EXPIRED);
    const name = displayName(charge);
    const confirmText =
      `${name}의 선불 충전 ${formatWon(charge.amount)}을 취소할까요?\n취소 후 환불 영수증이 자동 출력됩니다.` +
      (charge.paymentMethod === 'card' ? `\n${CARD_CANCEL_CONFIRM_LINE}` : '');
    if (!window.confirm(confirmText)) return null;
    let result: CancellationResult | null = null;
    try {
      const start = await prepaidSalesStart(rpc);
      result = await cancelStorePrepaidCharge({
        charge: {
          id: charge.id,
          amount: charge.amount,
          paymentMethod: charge.paymentMethod,
          customerName: charge.customerName,
          customerNumber: charge.customerNumber || charge.customerPhone,
          chargedAt: charge.chargedAt,
          countsAsSales: chargeCountsAsSales(charge.chargedAt, start),
          approvalNo: charge.approvalNo,
        },
        store: storeDetails(),
        credentials: {
          storeId: deps.storeId,
          chargeTransactionId: charge.id,
          deviceOrderToken: deps.deviceOrderToken,
          operatorToken,
          deviceId: deps.deviceId,
          staffId: staff.id,
          reason,
        },
        callProcedure: (procedure, args) => rpc(procedure, args),
        printReceipt: (data) => enqueueReceipt(data),
        cancelCard: (approvalNo, transactionId, transactionDate, amount, method) =>
          cancelTerminalPayment(approvalNo, transactionId, transactionDate, amount, method),
      });
      if (result.receiptPrinted) return { message: cancellationMessage(name, result), result };
      const note = cardNote(result.cardCancel);
      const text =
        (result.printError?.message || RECEIPT_NOT_PRINTED_TEXT) +
        (note ? ` ${note}` : '') +
        (result.balanceAfterRefund === null ? ` ${BALANCE_UNKNOWN_TEXT}` : '');
      return { message: failure(text), result };
    } catch (error) {
      const text = error instanceof Error ? error.message : String(error ?? '');
      if (isOrderMutationProofMissing(text) || text.includes('POS_ORDER_READ_PROOF_REQUIRED')) return { message: failure(CREDENTIALS_EXPIRED), result };
      return { message: failure(text || (result ? RECEIPT_NOT_PRINTED_TEXT : '선불 충전 취소 중 오류가 발생했습니다.')), result };
    }
  };

  const reprintRefund = async (charge: StorePrepaidCharge, refund: ChargeRefund | null, missingRefundText: string): Promise<ActionMessage> => {
    if (!mayAct) return failure('환불 영수증 재출력 권한이 없습니다.');
    if (!refund) return failure(missingRefundText);
    if (!isDesktopShell()) return failure('브라우저 환경에서는 환불 영수증 재출력을 사용할 수 없습니다.');
    try {
      const start = await prepaidSalesStart(deps.rpc);
      const printed = await printChargeRefundReceipt(
        {
          chargeId: charge.id,
          amount: charge.amount,
          paymentMethod: charge.paymentMethod,
          customerName: charge.customerName,
          customerNumber: charge.customerNumber || charge.customerPhone,
          chargedAt: charge.chargedAt,
          refundedAt: refund.refundedAt,
          balanceAfter: refund.balanceAfter,
          countsAsSales: chargeCountsAsSales(charge.chargedAt, start),
          reprint: true,
          note: null,
          store: storeDetails(),
        },
        (data) => enqueueReceipt(data),
      );
      if (!printed.printed) return failure(printed.error?.message || '환불 영수증 재출력에 실패했습니다.');
      const text = `${displayName(charge)}의 환불 영수증을 재출력했습니다.`;
      return refund.balanceAfter === null ? failure(`${text} ${BALANCE_UNKNOWN_TEXT}`) : { text, isError: false };
    } catch {
      return failure('환불 영수증 재출력 중 오류가 발생했습니다.');
    }
  };

  return { mayAct, cancel, reprintRefund };
}
