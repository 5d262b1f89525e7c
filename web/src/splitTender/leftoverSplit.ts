// A split record still live when the payment dialog opens belongs to a sale
// the page no longer holds (a reload or a crash in the middle of it). Its
// lines may be paid and its order may exist: only headquarters can tell, so
// it goes to their list, and the counter (whose card sales a live split
// record would block) is released.
import { isDesktopShell } from '../native/bridge';
import { splitJournal } from './splitDeps';
import type { SplitJournal } from './splitSession';

export const LEFTOVER_SPLIT_NOTICE = '이전 복합결제의 결과를 확인하지 못해 본사 확인 목록으로 넘겼습니다. 결제된 금액은 지난 주문과 단말기 거래내역에서 확인해 주세요.';

/** Answers the notice to show when a leftover record was handed over, else "". */
export async function releaseLeftoverSplit(journal: SplitJournal = splitJournal): Promise<string> {
  if (!isDesktopShell()) return '';
  let record;
  try {
    record = await journal.load();
  } catch (error) {
    console.error('[POS] startup split purchase WAL read failed', error);
    return '';
  }
  if (!record) return '';
  const reason = record.reason ?? 'STARTUP_REQUIRES_MANUAL_RECONCILIATION';
  await journal.handOver({ ...record, state: 'manual_review', reason }, `STARTUP_SPLIT_PURCHASE_UNRESOLVED:${record.operationId}`);
  return LEFTOVER_SPLIT_NOTICE;
}
