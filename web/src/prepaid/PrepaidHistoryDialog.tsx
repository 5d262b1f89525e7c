// "매장 선결제 거래 내역": the store's prepaid movements of a period, for all
// customers or one, with totals per kind; charge cancellation and refund
// receipt reprints for staff with the refund right; the profile editor of the
// chosen customer; CSV and spreadsheet exports, and printing.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { useMemberCallDeps } from '../customers/useMemberCallDeps';
import { isDesktopShell } from '../native/bridge';
import { printPrepaidHistory } from '../native/printer';
import { saveBinaryExport, saveTextExport } from '../salesReport/exportFile';
import { kstDateKey } from '../rules/kstDates';
import { formatWon } from '../rules/money';
import { CustomerProfileEditor } from './CustomerProfileEditor';
import { readAllHistoryRows, readHistoryPage, readRefundMap, searchPrepaidMembers, SEARCH_HINT_TEXT, type HistoryRange } from './historyCalls';
import {
  defaultPeriod,
  EXCEL_COLUMN_WIDTHS,
  exportCustomerLabel,
  exportFileName,
  HISTORY_PAGE_SIZE,
  historyCsv,
  historyPrintPage,
  historyReport,
  historySheetRows,
  identifierText,
  isNegativeKind,
  kindLabel,
  methodLabel,
  printedMessage,
  UNNAMED,
  type MemberChoice,
} from './historyRules';
import { ZERO_SUMMARY, type PrepaidSummary, type PrepaidTransactionRow } from './pageReader';
import { usePrepaidChargeActions, type StorePrepaidCharge } from './usePrepaidChargeActions';
import './prepaidHistory.css';

const XLSX_MEDIA_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
const PRINT_FRAME_DELAY_MS = 100;
const PRINT_FRAME_LIMIT_MS = 60_000;

interface Query extends HistoryRange {
  page: number;
}

type Message = { text: string; isError: boolean } | null;

const won = (amount: number) => formatWon(amount);
const shownTime = (value: string) => {
  const ms = Date.parse(value);
  if (Number.isNaN(ms)) return value;
  return new Date(ms + 9 * 3_600_000).toISOString().slice(0, 16).replace('T', ' ');
};

const chargeOfRow = (row: PrepaidTransactionRow): StorePrepaidCharge => ({
  id: row.id,
  amount: row.amount,
  paymentMethod: row.payment_method,
  approvalNo: row.approval_no,
  customerName: row.user_name,
  customerPhone: row.user_phone,
  customerNumber: row.customer_number,
  chargedAt: row.created_at,
});

/** Writes an xlsx file of one sheet; the writer is loaded only when a spreadsheet is asked for. */
async function spreadsheetBytes(rows: (string | number)[][]): Promise<Uint8Array> {
  const { default: writeXlsxFile } = await import('write-excel-file/universal');
  const data = rows.map((cells) => cells.map((value) => (typeof value === 'number' ? { value, type: Number } : { value, type: String })));
  const blob = await writeXlsxFile(data, { sheet: '선결제 거래내역', columns: EXCEL_COLUMN_WIDTHS.map((width) => ({ width })) }).toBlob();
  return new Uint8Array(await blob.arrayBuffer());
}

export function PrepaidHistoryDialog({ onClose }: { onClose(): void }) {
  const auth = useAuth();
  const deps = useMemberCallDeps();
  const staff = auth.staff;
  const chargeActions = usePrepaidChargeActions();
  const mayCancel = chargeActions.mayAct;
  const today = kstDateKey();

  const [period, setPeriod] = useState(() => defaultPeriod());
  const [query, setQuery] = useState<Query>(() => ({ ...defaultPeriod(), userId: null, page: 0 }));
  const [rows, setRows] = useState<PrepaidTransactionRow[]>([]);
  const [total, setTotal] = useState(0);
  const [hasMore, setHasMore] = useState(false);
  const [summary, setSummary] = useState<PrepaidSummary>(ZERO_SUMMARY);
  const [refunds, setRefunds] = useState<Map<string, PrepaidTransactionRow>>(new Map());
  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [reloads, setReloads] = useState(0);

  const [searchText, setSearchText] = useState('');
  const [searching, setSearching] = useState(false);
  const [found, setFound] = useState<MemberChoice[]>([]);
  const [member, setMember] = useState<MemberChoice | null>(null);
  const [memberHidden, setMemberHidden] = useState(false);
  const [searchMessage, setSearchMessage] = useState<string | null>(null);

  const [busyRow, setBusyRow] = useState<string | null>(null);
  const [exporting, setExporting] = useState<'print' | 'csv' | 'excel' | null>(null);
  const [message, setMessage] = useState<Message>(null);
  const loadRun = useRef(0);

  // ------------------------------------------------------------ loading
  useEffect(() => {
    const run = ++loadRun.current;
    const current = () => run === loadRun.current;
    setLoading(true);
    setLoadError(null);
    void (async () => {
      try {
        const page = await readHistoryPage(deps, query, HISTORY_PAGE_SIZE, query.page * HISTORY_PAGE_SIZE);
        if (!current()) return;
        setRows(page.rows);
        setTotal(page.total);
        setHasMore(page.hasMore);
        setSummary(page.summary);
        setRefunds(new Map());
        setLoading(false);
        try {
          const map = await readRefundMap(deps, page.rows, query.userId);
          if (current()) setRefunds(map);
        } catch (error) {
          console.error('[POS] prepaid refund mapping error:', error);
        }
      } catch (error) {
        console.error('[POS] prepaid history error:', error);
        if (!current()) return;
        setLoadError((error instanceof Error && error.message) || '조회 실패');
        setRows([]);
        setTotal(0);
        setHasMore(false);
        setSummary(ZERO_SUMMARY);
        setLoading(false);
      }
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [query, reloads, deps.storeId]);

  // ------------------------------------------------------------ member search
  const search = async () => {
    const digits = searchText.replace(/\D/g, '').slice(0, 20);
    if (!/^\d{1,20}$/.test(digits)) return setSearchMessage(SEARCH_HINT_TEXT);
    if (!deps.rpc || !deps.storeId) return setSearchMessage('매장 정보가 없습니다.');
    setMemberHidden(true);
    setRows([]);
    setSearching(true);
    setSearchMessage(null);
    try {
      const outcome = await searchPrepaidMembers(deps, digits);
      if (outcome.ok) setFound(outcome.members);
      else {
        setSearchMessage(outcome.message);
        setMemberHidden(false);
      }
    } catch (error) {
      console.error('[POS] prepaid member search error:', error);
      setSearchMessage('조회 실패');
      setMemberHidden(false);
    } finally {
      setSearching(false);
    }
  };
  const choose = (chosen: MemberChoice) => {
    setMember(chosen);
    setMemberHidden(false);
    setFound([]);
    setQuery((current) => ({ ...current, userId: chosen.user_id, page: 0 }));
  };
  const showAll = () => {
    setMember(null);
    setFound([]);
    setQuery((current) => ({ ...current, userId: null, page: 0 }));
  };

  const applyPeriod = () => {
    if (!period.startDate || !period.endDate || period.startDate > period.endDate) {
      return setMessage({ text: '조회 시작일은 종료일보다 늦을 수 없습니다.', isError: true });
    }
    setMessage(null);
    setQuery((current) => ({ ...current, startDate: period.startDate, endDate: period.endDate, page: 0 }));
  };

  // ------------------------------------------------------------ cancellation and reprint
  const cancelCharge = async (row: PrepaidTransactionRow) => {
    setBusyRow(row.id);
    setMessage(null);
    try {
      const outcome = await chargeActions.cancel(chargeOfRow(row), 'POS 매장 선결제 내역에서 선불 충전 취소');
      if (!outcome) return;
      setMessage(outcome.message);
      const after = outcome.result?.balanceAfterRefund ?? null;
      // The rows of a chosen customer are that customer's: the shown balance follows the cancellation.
      if (after !== null && query.userId) setMember((current) => (current?.user_id === query.userId ? { ...current, balance: after } : current));
      if (outcome.result) setReloads((count) => count + 1);
    } finally {
      setBusyRow(null);
    }
  };

  const reprintRefund = async (row: PrepaidTransactionRow) => {
    setBusyRow(row.id);
    try {
      const refund = refunds.get(row.id);
      setMessage(
        await chargeActions.reprintRefund(
          chargeOfRow(row),
          refund ? { refundedAt: refund.created_at, balanceAfter: refund.balance_after } : null,
          '원 환불 정보를 찾지 못했습니다. 목록을 새로고침해 주세요.',
        ),
      );
    } finally {
      setBusyRow(null);
    }
  };

  // ------------------------------------------------------------ exports
  const chosenMember = query.userId && member?.user_id === query.userId ? member : null;
  const label = exportCustomerLabel(chosenMember);
  const fileName = exportFileName(query.startDate, query.endDate);

  const runExport = async (kind: 'csv' | 'excel') => {
    setExporting(kind);
    setMessage(null);
    try {
      const all = await readAllHistoryRows(deps, query);
      if (kind === 'csv') {
        if (await saveTextExport(`${fileName}.csv`, historyCsv(all, query.startDate, query.endDate, label))) {
          setMessage({ text: `CSV ${all.length}건 저장 완료`, isError: false });
        }
      } else {
        const bytes = await spreadsheetBytes(historySheetRows(all, query.startDate, query.endDate, label));
        if (await saveBinaryExport(`${fileName}.xlsx`, bytes, 'xlsx', XLSX_MEDIA_TYPE)) {
          setMessage({ text: `Excel ${all.length}건 저장 완료`, isError: false });
        }
      }
    } catch (error) {
      console.error('[POS] prepaid report export error:', error);
      setMessage({ text: (error instanceof Error && error.message) || '내보내기에 실패했습니다.', isError: true });
    } finally {
      setExporting(null);
    }
  };

  const print = async () => {
    setExporting('print');
    setMessage(null);
    try {
      const all = await readAllHistoryRows(deps, query);
      if (isDesktopShell()) {
        if (all.length === 0) return setMessage({ text: '인쇄할 거래 내역이 없습니다.', isError: true });
        const answer = await printPrepaidHistory(
          historyReport({
            storeName: auth.storeName,
            startDate: query.startDate,
            endDate: query.endDate,
            customerLabel: label,
            singleCustomer: chosenMember !== null,
            now: Date.now(),
            cashier: staff?.name ?? null,
            rows: all,
            summary,
          }),
        );
        setMessage({ text: printedMessage(all.length, String(answer ?? '')), isError: false });
        return;
      }
      const frame = document.createElement('iframe');
      frame.style.cssText = 'position:fixed;width:1px;height:1px;border:0;opacity:0';
      document.body.appendChild(frame);
      const doc = frame.contentDocument;
      if (!doc || !frame.contentWindow) {
        frame.remove();
        return setMessage({ text: '인쇄 화면을 열 수 없습니다.', isError: true });
      }
      doc.open();
      doc.write(historyPrintPage(all, query.startDate, query.endDate, label));
      doc.close();
      const remove = () => frame.remove();
      setTimeout(() => {
        frame.contentWindow?.addEventListener('afterprint', remove);
        frame.contentWindow?.print();
      }, PRINT_FRAME_DELAY_MS);
      setTimeout(remove, PRINT_FRAME_LIMIT_MS);
      setMessage({ text: `전체 ${all.length}건 인쇄 준비 완료`, isError: false });
    } catch (error) {
      console.error('[POS] prepaid report print error:', error);
      setMessage({ text: (error instanceof Error && error.message) || '인쇄에 실패했습니다.', isError: true });
    } finally {
      setExporting(null);
    }
  };

  // ------------------------------------------------------------ screen
  const choosing = found.length > 0;
  const exportsDisabled = exporting !== null || total === 0 || searching || choosing;
  const pages = Math.max(1, Math.ceil(total / HISTORY_PAGE_SIZE));
  const first = total === 0 ? 0 : query.page * HISTORY_PAGE_SIZE + 1;
  const last = query.page * HISTORY_PAGE_SIZE + rows.length;
  const shownMember = member && !memberHidden ? member : null;

  const body = useMemo(() => {
    if (searching) return <p className="history-state">검색 중...</p>;
    if (choosing) return <p className="history-state">고객 선택 대기</p>;
    if (!deps.storeId) return <p className="history-state">매장 정보가 없습니다.</p>;
    if (loading) return <p className="history-state">불러오는 중...</p>;
    if (loadError) return <p className="history-state history-error">{loadError}</p>;
    if (rows.length === 0) return <p className="history-state">거래 내역이 없습니다.</p>;
    return null;
  }, [searching, choosing, deps.storeId, loading, loadError, rows.length]);

  return (
    <div className="order-modal-backdrop" role="presentation">
      <div className="order-modal history-dialog" role="dialog" aria-label="매장 선결제 거래 내역">
        <div className="order-modal-head">
          <h2>매장 선결제 거래 내역</h2>
          <button type="button" className="order-modal-x" aria-label="닫기" onClick={onClose}>
            ✕
          </button>
        </div>

        <div className="history-tools">
          <label className="history-search">
            휴대폰 뒤 4자리 또는 고객번호
            <span className="history-row">
              <input
                inputMode="numeric"
                placeholder="뒤 4자리 / 고객번호"
                value={searchText}
                onChange={(event) => setSearchText(event.target.value.replace(/\D/g, '').slice(0, 20))}
                onKeyDown={(event) => event.key === 'Enter' && void search()}
              />
              <button type="button" disabled={searching} onClick={() => void search()}>
                {searching ? '조회중' : '검색'}
              </button>
            </span>
          </label>
          <label>
            시작일 (KST)
            <input type="date" max={period.endDate || today} value={period.startDate} onChange={(event) => setPeriod({ ...period, startDate: event.target.value })} />
          </label>
          <label>
            종료일 (KST)
            <input type="date" min={period.startDate} max={today} value={period.endDate} onChange={(event) => setPeriod({ ...period, endDate: event.target.value })} />
          </label>
          <button type="button" onClick={applyPeriod}>
            기간 조회
          </button>
          <button type="button" disabled={exportsDisabled} onClick={() => void print()}>
            {exporting === 'print' ? '준비 중...' : '인쇄'}
          </button>
          <button type="button" disabled={exportsDisabled} onClick={() => void runExport('csv')}>
            {exporting === 'csv' ? '저장 중...' : 'CSV'}
          </button>
          <button type="button" disabled={exportsDisabled} onClick={() => void runExport('excel')}>
            {exporting === 'excel' ? '저장 중...' : 'Excel'}
          </button>
        </div>

        {searchMessage && <p className="history-error">{searchMessage}</p>}
        {shownMember ? (
          <div className="history-member">
            <strong>{shownMember.user_name || UNNAMED}</strong>
            <span>
              {identifierText(shownMember, false)} · 잔액 {won(shownMember.balance)}
            </span>
            <button type="button" onClick={showAll}>
              전체 최근 내역
            </button>
            {shownMember.customer_number && (
              <CustomerProfileEditor
                deps={deps}
                userId={shownMember.user_id}
                customerNumber={shownMember.customer_number}
                name={shownMember.user_name ?? ''}
                memo={shownMember.customer_memo ?? ''}
                onSaved={(profile) => {
                  const update = (entry: MemberChoice) =>
                    entry.user_id === profile.userId ? { ...entry, user_name: profile.name, customer_memo: profile.memo } : entry;
                  setMember((current) => (current ? update(current) : current));
                  setFound((current) => current.map(update));
                }}
                onAccountGone={() => setMessage({ text: '삭제되었거나 존재하지 않는 선결제 고객입니다.', isError: true })}
              />
            )}
          </div>
        ) : choosing ? (
          <div className="history-found">
            {found.map((entry) => (
              <button key={entry.user_id} type="button" onClick={() => choose(entry)}>
                <strong>{entry.user_name || UNNAMED}</strong>
                <span>
                  {identifierText(entry, true)} · 거래 {entry.transaction_count}건
                </span>
                {entry.customer_memo && <span>메모: {entry.customer_memo}</span>}
                <span>{won(entry.balance)}</span>
              </button>
            ))}
          </div>
        ) : (
          <p className="history-hint">{searchText ? '검색 결과가 여기에 표시됩니다.' : '전체 최근 내역을 표시 중입니다.'}</p>
        )}

        {message && <p className={message.isError ? 'history-error' : 'history-ok'}>{message.text}</p>}

        {body ?? (
          <>
            <div className="history-totals">
              <span>충전 합계 {won(summary.charge)}</span>
              <span>사용 합계 {won(summary.use)}</span>
              <span>수동 + {won(summary.manualAdd)}</span>
              <span>수동 − {won(summary.manualDeduct)}</span>
              <span>환불 합계 {won(summary.refund)}</span>
            </div>
            <div className="history-table-wrap">
              <table className="history-table">
                <thead>
                  <tr>
                    {['일시', '회원', '고객 식별번호', '구분', '수단', '금액', '잔액', '사유', '작업'].map((head) => (
                      <th key={head}>{head}</th>
                    ))}
                  </tr>
                </thead>
                <tbody>
                  {rows.map((row) => {
                    const negative = isNegativeKind(row.type);
                    const refunded = refunds.has(row.id);
                    const busy = busyRow === row.id;
                    return (
                      <tr key={row.id}>
                        <td>{shownTime(row.created_at)}</td>
                        <td>{row.user_name || UNNAMED}</td>
                        <td>{identifierText(row, false)}</td>
                        <td className={negative ? 'history-negative' : 'history-positive'}>{kindLabel(row.type)}</td>
                        <td>{methodLabel(row.payment_method)}</td>
                        <td className="history-num">
                          {negative ? '−' : '+'}
                          {won(row.amount)}
                        </td>
                        <td className="history-num">{won(row.balance_after)}</td>
                        <td>{row.reason || '-'}</td>
                        <td>
                          {row.type === 'charge' && (
                            <button
                              type="button"
                              disabled={!mayCancel || busyRow !== null}
                              title={mayCancel ? undefined : refunded ? '환불 영수증 재출력 권한이 없습니다.' : '충전 취소 권한이 없습니다.'}
                              onClick={() => void (refunded ? reprintRefund(row) : cancelCharge(row))}
                            >
                              {refunded ? (busy ? '출력 중...' : '환불 영수증 재출력') : busy ? '취소 중...' : '충전 취소'}
                            </button>
                          )}
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            </div>
          </>
        )}

        <div className="history-footer">
          <span>
            총 {total}건 · {first}~{last}건
          </span>
          <button type="button" disabled={query.page === 0} onClick={() => setQuery((current) => ({ ...current, page: current.page - 1 }))}>
            이전
          </button>
          <span>
            {query.page + 1} / {pages}
          </span>
          <button type="button" disabled={!hasMore} onClick={() => setQuery((current) => ({ ...current, page: current.page + 1 }))}>
            다음
          </button>
        </div>
      </div>
    </div>
  );
}
