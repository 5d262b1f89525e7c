// Records and journals for the tests of the recovery machine's parts: a
// purchase record and a held split record, journals kept in memory that can
// be made to fail, and the facts of a sale.
import type { PurchaseRecord } from '../journals/purchaseJournal';
import type { SplitLine, SplitRecord } from '../journals/splitJournal';
import type { PaymentResult } from '../native/types';
import type { SaleFacts } from './paymentRecoveryRecords';

export const NOW = Date.parse('2026-12-17T01:00:00.000Z');
export const ago = (seconds: number) => new Date(NOW - seconds * 1000).toISOString();

export const approvalResult = (approvalNo = '40871925', raw: Record<string, string> = { RQ07: '2,800' }): PaymentResult => ({
  success: true,
  error_code: null,
  approval_no: approvalNo,
  transaction_id: `T${approvalNo}`,
  transaction_date: '261217103000',
  card_name: '신한카드',
  card_no: '536148******7788',
  message: '정상승인',
  easy_pay_brand: null,
  raw_response: raw,
});

export const testPurchase = (fields: Partial<PurchaseRecord> = {}): PurchaseRecord => ({
  version: 1,
  operationId: 'op-purchase',
  clientOrderId: '11111111-1111-4111-8111-111111111111',
  fingerprint: 'fnv1a32:00000000:1',
  state: 'committing',
  method: 'card',
  amount: 2800,
  dispatchedAt: ago(120),
  updatedAt: ago(90),
  approval: { approval_no: '40871925', transaction_id: 'T40871925', transaction_date: '261217103000' },
  commitPayload: { paymentMethod: 'card', total: 2800, cardInfo: { kicc_terminal: { approval_no: '40871925', payment_method: 'credit' } } },
  ...fields,
});

export const cardLine = (approvalNo: string, amount: number, fields: Partial<SplitLine> = {}): SplitLine => ({
  id: `effect:${approvalNo}`,
  method: 'card',
  label: '신용카드',
  amount,
  paidAt: ago(60),
  cardInfo: { kicc_terminal: { approval_no: approvalNo, transaction_id: `T${approvalNo}`, transaction_date: '261217103000', payment_method: 'credit' } },
  ...fields,
});

export const testSplit = (lines: SplitLine[], fields: Partial<SplitRecord> = {}): SplitRecord => ({
  version: 1,
  operationId: 'op-split',
  clientOrderId: '33333333-3333-4333-8333-333333333333',
  fingerprint: 'mixed-f',
  state: 'manual_review',
  total: 30_000,
  createdAt: ago(120),
  updatedAt: ago(90),
  lines,
  reason: 'TERMINAL_APPROVAL_RESULT_AMBIGUOUS',
  ...fields,
});

export const testSale = (fields: Partial<SaleFacts> = {}): SaleFacts => ({
  total: 2800,
  method: 'card',
  clientOrderId: '22222222-2222-4222-8222-222222222222',
  orderId: null,
  staffId: 'staff-1',
  lastTerminalResult: null,
  cashReceipts: [],
  splitLines: [],
  ...fields,
});

/** A journal of one live record in memory; `fail` names the calls that throw. `events` gets "archived:id:reason" and "cleared:id". */
export function memoryJournal<R extends { operationId: string }>(record: R | null, events: string[], fail: Array<'load' | 'archive' | 'update'> = []) {
  const journal = {
    record,
    load: async () => {
      if (fail.includes('load')) throw new Error('LOAD_FAILED');
      return journal.record;
    },
    archiveAndClear: async (held: R, reason: string) => {
      if (fail.includes('archive')) throw new Error('ARCHIVE_FAILED');
      events.push(`archived:${held.operationId}:${reason}`);
      journal.record = null;
    },
    clear: async (held: R) => {
      events.push(`cleared:${held.operationId}`);
      journal.record = null;
      return true;
    },
    update: async (held: R, changes: Partial<R>) => {
      if (fail.includes('update')) throw new Error('UPDATE_FAILED');
      journal.record = { ...held, ...changes };
      return journal.record;
    },
  };
  return journal;
}
