// Lines, records and a ledger for the tests of the split session's parts: the
// real split journal over the fake native journal, with a way to make one of
// its writes fail.
import type { SplitLine, SplitRecord } from '../journals/splitJournal';
import { installFakeTerminalJournal } from '../testkit/fakeTerminalJournal';
import { splitJournal } from './splitDeps';
import { SplitLedger, type SplitJournal } from './splitLedger';

export const SALE = { clientOrderId: '0d7c1e52-8a43-4f0e-9b1a-6c2d3e4f5a6b', fingerprint: 'mixed-f', total: 30_000 };

/** A line as the record keeps it: card, simple-pay and prepaid lines bound to the effect that made them, cash on its own. */
export function testLine(method: SplitLine['method'], amount: number, fields: Partial<SplitLine> = {}): SplitLine {
  const paidAt = '2026-12-17T01:30:00.000Z';
  if (method === 'cash') return { id: `cash-${amount}`, method, label: '현금', amount, paidAt, cashReceived: amount, ...fields };
  const effectId = `${method}-${amount}`;
  const bound = { id: `effect:${effectId}`, method, label: method, amount, paidAt, walEffect: { effectId, kind: method === 'store_prepaid' ? ('store_prepaid' as const) : ('terminal' as const), method, requestedAmount: amount, startedAt: paidAt } };
  if (method === 'store_prepaid') return { ...bound, storePrepaidTransactionId: `txn-${amount}`, ...fields };
  const terminal = { approval_no: `A${amount}`, transaction_id: `T${amount}`, transaction_date: '261217103002', payment_method: method === 'easy' ? 'easy' : 'credit', requested_amount: amount };
  return { ...bound, cardInfo: { kicc_terminal: terminal }, ...fields };
}

export const testRecord = (fields: Partial<SplitRecord> = {}): SplitRecord => ({
  version: 1,
  operationId: 'op-split',
  ...SALE,
  state: 'active',
  createdAt: '2026-12-17T01:29:00.000Z',
  updatedAt: '2026-12-17T01:29:00.000Z',
  lines: [],
  ...fields,
});

/** A ledger over the real journal, begun for SALE and holding `lines`; `failing` names a journal call that throws. */
export async function testLedger(lines: SplitLine[] = [], failing: keyof SplitJournal | null = null) {
  const native = installFakeTerminalJournal();
  const journal: SplitJournal = failing ? { ...splitJournal, [failing]: async () => Promise.reject(new Error(`${failing} failed`)) } : splitJournal;
  let changes = 0;
  const ledger = new SplitLedger(journal, () => (changes += 1));
  await ledger.begin(SALE);
  if (lines.length > 0) await ledger.update({ lines });
  return { ledger, native, changes: () => changes, stored: () => native.read('split-purchase') as SplitRecord | null };
}
