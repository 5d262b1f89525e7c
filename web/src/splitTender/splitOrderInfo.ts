// What a split sale records: the terminal evidence each card or simple-pay
// line keeps, the cash receipts of a cash line, and the card information of
// the order made from the lines.
// Records in, records out; the session (splitSession.ts) decides when.
import type { PaymentResult } from '../native/types';
import type { SplitLine, SplitRecord } from '../journals/splitJournal';
import { isPlainObject } from '../rules/values';
import { storedRawReply, withCashReceipts, type CashReceiptRecord } from '../payment/saleOrder';

/** What the lines have paid so far. */
export const linesTotal = (lines: readonly SplitLine[]) => lines.reduce((total, line) => total + line.amount, 0);

/** The terminal evidence a card or simple-pay line keeps. */
export function terminalCardInfo(result: PaymentResult, method: 'card' | 'easy', amount: number): Record<string, unknown> {
  const echoed = Number((result.raw_response?.RQ07 ?? '').replace(/[,\s]/g, ''));
  return {
    kicc_terminal: {
      approval_no: result.approval_no?.trim(),
      transaction_id: result.transaction_id?.trim(),
      transaction_date: result.transaction_date?.trim(),
      card_name: result.card_name,
      card_no: result.card_no,
      payment_method: method === 'easy' ? 'easy' : 'credit',
      easy_pay_brand: result.easy_pay_brand,
      raw: storedRawReply(result.raw_response),
      requested_amount: amount,
      ...(Number.isSafeInteger(echoed) && echoed > 0 ? { response_amount: echoed } : {}),
    },
  };
}

/** The cash receipts a cash line was issued with. */
export function cashReceiptsOf(line: SplitLine): CashReceiptRecord[] {
  const receipts = line.cardInfo && Array.isArray(line.cardInfo.cash_receipts) ? line.cardInfo.cash_receipts : [];
  return receipts.filter(isPlainObject).map((receipt) => ({
    approval_no: String(receipt.approval_no ?? ''),
    transaction_id: String(receipt.transaction_id ?? ''),
    transaction_date: String(receipt.transaction_date ?? ''),
    purpose: receipt.purpose === '01' ? '01' : '00',
    identifier: '',
    mode: 'regular',
    amount: Number(receipt.amount) > 0 ? Number(receipt.amount) : line.amount,
    scope: 'cash',
  }));
}

/** The order's card information of a split sale: every line with its evidence and the record it came from. */
export function splitOrderCardInfo(record: SplitRecord): Record<string, unknown> {
  return {
    split_payments: record.lines.map((line) => ({
      method: line.method,
      label: line.label,
      amount: line.amount,
      paid_at: line.paidAt,
      card_info: line.cardInfo ?? null,
      ...(line.cardInfo && (line.method === 'card' || line.method === 'easy') ? { kicc_terminal: line.cardInfo.kicc_terminal } : {}),
      cash_received: line.cashReceived ?? null,
      store_prepaid_transaction_id: line.storePrepaidTransactionId ?? null,
      store_prepaid_balance_before: line.storePrepaidBalanceBefore ?? null,
      store_prepaid_balance_after: line.storePrepaidBalanceAfter ?? null,
      wal_effect_id: line.walEffect?.effectId ?? null,
      wal_requested_amount: line.walEffect?.requestedAmount ?? null,
    })),
    split_total: record.total,
    split_paid_total: linesTotal(record.lines),
    split_wal: { operation_id: record.operationId, client_order_id: record.clientOrderId, fingerprint: record.fingerprint },
    ...withCashReceipts({}, record.lines.flatMap(cashReceiptsOf)),
  };
}
