// "현금영수증 처리": issue and cancel cash receipts of completed orders, the
// administrator exception issue, the receipt of a prepaid cash charge, and
// reprints of past slips. The operation behind the submit button is
// cashReceiptOperation.ts; this screen holds the form and the lists.
import { useEffect, useMemo, useReducer, useRef, useState } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { staffRoleLabel } from '../auth/staff';
import { isSupabaseConfigured, supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { clearTerminalWal, loadTerminalWal, writeTerminalWal } from '../journals/terminalJournal';
import { isDesktopShell } from '../native/bridge';
import { printCashReceiptSlip } from '../native/printer';
import { cancelCashReceipt, requestCashReceipt, requestIdentifierInput } from '../native/terminal';
import { randomUuid } from '../browser/uuid';
import { addDaysToDateKey, kstDateKey } from '../rules/kstDates';
import { formatWon } from '../rules/money';
import { isPlainObject } from '../rules/values';
import { nextBillNo, posTerminalNo } from '../rules/receiptNumbers';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import {
  CashReceiptOperation,
  needsManagerProof,
  type CashReceiptDeps,
  type CashReceiptRequest,
  type Message,
  type SessionFacts,
} from './cashReceiptOperation';
import { EXCEPTION_KEY, cashReceiptSlip } from './cashReceiptRules';
import {
  filterHistory,
  historyRangeError,
  loadCases,
  loadHistory,
  receiptKey,
  type CaseList,
  type ListProofs,
  type ReprintEntry,
} from './cashReceiptLists';
import './cashReceipts.css';

export interface PrepaidCharge {
  transactionId: string;
  amount: number;
  label: string;
}

type Tab = 'issue' | 'cancel' | 'reprint';

interface Form {
  tab: Tab;
  orderKey: string;
  receiptKey: string;
  amountText: string;
  purpose: '00' | '01';
  cancelReason: '1' | '2' | '3';
  exception: boolean;
  exceptionReason: string;
  managerId: string;
  managerPin: string;
}

const EMPTY_FORM: Form = {
  tab: 'issue',
  orderKey: '',
  receiptKey: '',
  amountText: '',
  purpose: '00',
  cancelReason: '1',
  exception: false,
  exceptionReason: '',
  managerId: '',
  managerPin: '',
};

const SESSION_MISSING = '매장 연결 또는 직원 PIN 세션을 확인해 주세요.';
const digitsOnly = (text: string) => text.replace(/\D/g, '');
const koreanTime = (iso: string) =>
  iso ? new Date(iso).toLocaleString('ko-KR', { timeZone: 'Asia/Seoul' }) : '';

export function CashReceiptDialog({ open, onClose, prepaidCharge }: { open: boolean; onClose(): void; prepaidCharge?: PrepaidCharge | null }) {
  const auth = useAuth();
  const { deviceOrderToken, resolvedStoreId } = useStoreConnection();
  const storeId = auth.storeId || resolvedStoreId || '';
  const client = isSupabaseConfigured() ? supabase : null;
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const authRef = useRef(auth);
  authRef.current = auth;

  const operation = useMemo(() => {
    const deps: CashReceiptDeps = {
      rpc: (name, args) => supabase.rpc(name, args),
      writeRecord: (record) => writeTerminalWal('cash-receipt', record),
      loadRecord: () => loadTerminalWal('cash-receipt'),
      clearRecord: (id) => clearTerminalWal('cash-receipt', id),
      requestCashReceipt,
      cancelCashReceipt,
      requestIdentifierInput: (prompt, timeoutSec) => requestIdentifierInput(prompt, timeoutSec),
      printSlip: (data) => printCashReceiptSlip(data),
      slipFor: ({ kind, staffId, amount, purpose, result }) => {
        const current = authRef.current;
        const cashier = current.staffList.find((member) => member.id === staffId)?.name || current.staff?.name || '';
        return cashReceiptSlip({
          store: current,
          cashier,
          posNo: posTerminalNo(),
          billNo: nextBillNo(),
          issuedAt: new Date(),
          kind,
          amount,
          purpose,
          approvalNo: result.approval_no ?? '',
          transactionId: result.transaction_id,
          transactionDate: result.transaction_date ?? '',
          identifier: result.card_no,
        });
      },
      isDesktop: isDesktopShell,
      newId: randomUuid,
      now: () => new Date(),
      log: (...args) => console.error(...args),
    };
    return new CashReceiptOperation(deps, rerender);
  }, []);

  const [form, setForm] = useState<Form>(EMPTY_FORM);
  const [cases, setCases] = useState<CaseList | null>(null);
  const [loading, setLoading] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const [history, setHistory] = useState<{ receipts: ReprintEntry[]; truncated: boolean } | null>(null);
  const [historyLoading, setHistoryLoading] = useState(false);
  const [range, setRange] = useState(() => ({ start: addDaysToDateKey(kstDateKey(), -6), end: kstDateKey() }));
  const [search, setSearch] = useState('');
  const [printingId, setPrintingId] = useState<string | null>(null);

  const proofs = (): ListProofs | null => {
    if (!client || !storeId || !deviceOrderToken || !auth.operatorToken || !auth.staff?.id) return null;
    return {
      p_store_id: storeId,
      p_device_order_token: deviceOrderToken,
      p_operator_token: auth.operatorToken,
      p_device_id: getPosDeviceId(),
      p_staff_id: auth.staff.id,
    };
  };

  const fillFromRequest = (request: CashReceiptRequest) =>
    setForm((current) => ({
      ...current,
      tab: request.mode,
      orderKey: request.mode === 'cancel' ? request.selectedOrderId : request.exceptionMode ? '' : request.selectedOrderId,
      receiptKey: request.selectedReceiptKey,
      amountText: String(request.amount),
      purpose: request.purpose,
      cancelReason: request.cancelReason,
      exception: request.exceptionMode,
      exceptionReason: request.exceptionReason,
      managerId: request.managerStaffId,
    }));

  /** The cases; `select` keeps or picks the selected order. */
  const reloadCases = async (keepSelection: boolean): Promise<CaseList | null> => {
    const listProofs = proofs();
    if (!listProofs) {
      setMessage({ type: 'error', text: SESSION_MISSING });
      return null;
    }
    setLoading(true);
    const answer = await loadCases((name, args) => supabase.rpc(name, args), listProofs, console.error);
    setLoading(false);
    if (typeof answer === 'string') {
      setMessage({ type: 'error', text: answer });
      return null;
    }
    setCases(answer);
    if (!prepaidCharge) {
      setForm((current) => {
        const listed =
          keepSelection &&
          (answer.orders.some((entry) => entry.orderId === current.orderKey) ||
            (current.orderKey === EXCEPTION_KEY && answer.exceptionReceipts.length > 0));
        if (listed) return current;
        const first = answer.orders.find((entry) => entry.remainingAmount > 0 || entry.activeReceipts.length > 0);
        return { ...current, orderKey: first ? first.orderId : answer.exceptionReceipts.length > 0 ? EXCEPTION_KEY : '' };
      });
    }
    return answer;
  };

  // Opening: a clean form, the cases, then the recovery of a journal record.
  useEffect(() => {
    if (!open) return;
    operation.reset();
    setMessage(null);
    setHistory(null);
    setForm({ ...EMPTY_FORM, orderKey: '', amountText: prepaidCharge ? String(prepaidCharge.amount) : '' });
    void (async () => {
      const loaded = await reloadCases(false);
      const recovered = await operation.recover(storeId, loaded ? loaded.unresolved : null);
      if (recovered) {
        if (recovered.request) fillFromRequest(recovered.request);
        setMessage(recovered.message);
      }
    })();
    // Only opening starts this.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const orders = cases?.orders ?? [];
  const exceptionReceipts = cases?.exceptionReceipts ?? [];
  const selectedCase =
    form.orderKey === EXCEPTION_KEY
      ? {
          orderId: EXCEPTION_KEY,
          orderNumber: '관리자 예외 발행',
          completedAt: '',
          totalAmount: 0,
          paymentMethod: '',
          eligibleAmount: 0,
          reservedAmount: 0,
          remainingAmount: 0,
          activeReceipts: exceptionReceipts,
        }
      : orders.find((entry) => entry.orderId === form.orderKey) ?? null;
  const restored = operation.restored;
  const restoredRequest = restored ? operation.live!.request : null;
  const chosenReceipt = selectedCase?.activeReceipts.find((receipt) => receiptKey(receipt) === form.receiptKey) ?? null;

  // Default amount and receipt follow the tab, the exception flag and the order.
  useEffect(() => {
    if (restored || prepaidCharge) return;
    setForm((current) => {
      if (current.tab === 'issue' && !current.exception) {
        return { ...current, amountText: String(Math.max(0, selectedCase?.remainingAmount ?? 0)) };
      }
      if (current.tab === 'cancel') {
        const first = selectedCase?.activeReceipts[0];
        return { ...current, receiptKey: first ? receiptKey(first) : '' };
      }
      return current;
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [form.tab, form.exception, form.orderKey, operation.currentOperationId, cases]);

  if (!open) return null;

  const busy = operation.busy;
  const separateIssue = operation.parked !== null && !restored;
  const amount = form.tab === 'cancel' ? chosenReceipt?.amount ?? 0 : Number.parseInt(digitsOnly(form.amountText) || '0', 10);
  const managers = auth.staffList.filter((member) => member.isActive && (member.role === 'owner' || member.role === 'manager'));

  const formRequest = (): CashReceiptRequest => ({
    mode: form.tab === 'cancel' ? 'cancel' : 'issue',
    selectedOrderId: form.tab === 'issue' && (form.exception || prepaidCharge) ? '' : form.orderKey,
    selectedReceiptKey: form.tab === 'cancel' ? form.receiptKey : '',
    amount,
    purpose: form.purpose,
    cancelReason: form.cancelReason,
    exceptionMode: form.tab === 'issue' && form.exception,
    exceptionReason: form.exceptionReason.trim(),
    managerStaffId: form.managerId,
    managerProofRequired: false,
    actorStaffId: auth.staff?.id ?? '',
    cancelReceipt: form.tab === 'cancel' ? chosenReceipt : null,
    prepaidTransactionId: prepaidCharge && form.tab === 'issue' ? prepaidCharge.transactionId : null,
  });
  const showManagerBox = needsManagerProof(restoredRequest ?? formRequest(), restored);

  const edit = (change: Partial<Form>) => {
    operation.forgetDrawnId();
    setForm((current) => ({ ...current, ...change }));
  };

  const session = (): SessionFacts => ({
    connected: Boolean(client && storeId && deviceOrderToken),
    storeId,
    deviceOrderToken: deviceOrderToken ?? '',
    deviceId: getPosDeviceId(),
    staffId: auth.staff?.id ?? null,
    operatorToken: auth.operatorToken,
    createManagerSession: async (staffId, pin) => {
      const { data, error } = await supabase.rpc('create_device_operator_session', {
        p_store_id: storeId,
        p_staff_id: staffId,
        p_pin: pin,
        p_client_channel: 'pos',
        p_device_id: getPosDeviceId(),
        p_device_order_token: deviceOrderToken,
      });
      if (error || !isPlainObject(data) || data.success !== true || typeof data.operator_token !== 'string') return null;
      const staff = isPlainObject(data.staff) ? data.staff : {};
      return { token: data.operator_token, role: String(staff.role ?? ''), expiresAt: String(data.expires_at ?? '') };
    },
    refreshCurrentOperatorSession: auth.refreshCurrentOperatorSession,
  });

  const submit = async () => {
    setMessage(null);
    const answer = await operation.submit(
      session(),
      { request: formRequest(), managerPin: form.managerPin, clearPin: () => setForm((current) => ({ ...current, managerPin: '' })) },
      Boolean(prepaidCharge),
    );
    setMessage(answer);
    if (answer.type === 'success') {
      if (operation.restored && operation.live) fillFromRequest(operation.live.request);
      await reloadCases(true);
    }
  };

  const chooseTab = (tab: Tab) => {
    operation.forgetDrawnId();
    setMessage(null);
    setForm((current) => ({ ...current, tab, exception: tab === 'issue' ? current.exception : false }));
    if (tab === 'reprint') void searchHistory();
  };

  const toggleException = (checked: boolean) => {
    if (checked && restored && !restoredRequest?.exceptionMode) {
      startSeparateIssue();
      return;
    }
    if (!checked && operation.parked) {
      const back = operation.restoreParked(storeId);
      if (back) {
        fillFromRequest(back.request);
        setMessage(back.message);
        return;
      }
    }
    edit({ exception: checked });
  };

  const startSeparateIssue = () => {
    operation.startSeparateManualIssue();
    setMessage(null);
    setForm((current) => ({
      ...current,
      tab: 'issue',
      exception: true,
      orderKey: '',
      receiptKey: '',
      amountText: '',
      purpose: '00',
      exceptionReason: '',
      managerId: '',
      managerPin: '',
    }));
  };

  const discard = async () => {
    const result = await operation.discard();
    setMessage(result.message);
    if (result.cleared) setForm({ ...EMPTY_FORM, amountText: '' });
  };

  async function searchHistory() {
    const listProofs = proofs();
    if (!listProofs) return setMessage({ type: 'error', text: SESSION_MISSING });
    const invalid = historyRangeError(range.start, range.end);
    if (invalid) return setMessage({ type: 'error', text: invalid });
    setHistoryLoading(true);
    const answer = await loadHistory((name, args) => supabase.rpc(name, args), listProofs, range.start, range.end);
    setHistoryLoading(false);
    if (typeof answer === 'string') setMessage({ type: 'error', text: answer });
    else setHistory(answer);
  }

  const reprint = async (entry: ReprintEntry) => {
    if (!isDesktopShell()) return setMessage({ type: 'error', text: 'POS 앱에서만 현금영수증 전표를 재출력할 수 있습니다.' });
    if (!entry.approvalNo || !entry.transactionDate) {
      return setMessage({ type: 'error', text: '승인번호 또는 거래일이 없는 이력은 재출력할 수 없습니다.' });
    }
    setPrintingId(entry.id);
    try {
      await printCashReceiptSlip(
        cashReceiptSlip({
          store: auth,
          cashier: entry.cashierName || auth.staff?.name || '',
          posNo: posTerminalNo(),
          billNo: nextBillNo(),
          issuedAt: new Date(),
          kind: entry.kind === 'cancel' ? 'cancel' : 'approval',
          reprint: true,
          amount: entry.amount,
          purpose: entry.purpose,
          approvalNo: entry.approvalNo,
          transactionId: entry.transactionId || null,
          transactionDate: entry.transactionDate,
          identifier: null,
        }),
      );
      const subject = entry.orderNumber ? `주문 ${entry.orderNumber}` : '주문 없는 발행 건';
      setMessage({ type: 'success', text: `${subject}의 현금영수증 ${entry.kind === 'cancel' ? '취소 ' : ''}전표를 재출력했습니다.` });
    } catch (error) {
      setMessage({ type: 'error', text: error instanceof Error && error.message ? error.message : '현금영수증 전표 재출력에 실패했습니다.' });
    } finally {
      setPrintingId(null);
    }
  };

  const locked = busy || restored;
  const tabsDisabled = busy || restored || separateIssue;
  const submitLabel = busy
    ? '서버 원장·단말 처리 중…'
    : form.tab === 'issue' && form.exception
      ? '관리자 예외 발행'
      : prepaidCharge
        ? '선결제 충전 발행'
        : form.tab === 'issue'
          ? '주문 연결 발행'
          : '주문 연결 취소';
  const shownHistory = history ? filterHistory(history.receipts, search) : [];

  return (
    <div className="order-modal-backdrop" role="presentation" onClick={() => !busy && onClose()}>
      <div
        className="order-modal order-modal-wide cash-receipt-dialog"
        role="dialog"
        aria-label="현금영수증 처리"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="order-modal-head">
          <div>
            <h2>현금영수증 처리</h2>
            <p className="order-modal-hint">미발행 금액의 발행·취소와 지난 전표 재출력을 처리합니다.</p>
          </div>
        </div>

        <div className="cash-receipt-tabs" role="tablist">
          {(
            [
              ['issue', '발행'],
              ['cancel', '취소'],
              ['reprint', '재출력'],
            ] as const
          ).map(([tab, label]) => (
            <button
              key={tab}
              type="button"
              role="tab"
              aria-selected={form.tab === tab}
              className={form.tab === tab ? 'active' : ''}
              disabled={tabsDisabled || (Boolean(prepaidCharge) && tab !== 'issue')}
              onClick={() => chooseTab(tab)}
            >
              {label}
            </button>
          ))}
        </div>

        {form.tab === 'issue' && (
          <div className="cash-receipt-section">
            {prepaidCharge ? (
              <p className="order-modal-strong">
                선결제 현금충전 · {prepaidCharge.label} · 충전 {formatWon(prepaidCharge.amount).replace('원', '')}원
              </p>
            ) : (
              <label className="cash-receipt-check">
                <input
                  type="checkbox"
                  checked={form.exception}
                  disabled={busy || Boolean(restored && restoredRequest?.exceptionMode)}
                  onChange={(event) => toggleException(event.target.checked)}
                />
                주문 없는 관리자 예외 발행
              </label>
            )}
            {!prepaidCharge && !form.exception && (
              <label className="cash-receipt-field">
                완료 주문
                <select value={form.orderKey} disabled={locked} onChange={(event) => edit({ orderKey: event.target.value })}>
                  <option value="">주문 선택</option>
                  {orders
                    .filter((entry) => entry.remainingAmount > 0 || entry.orderId === form.orderKey)
                    .map((entry) => (
                      <option key={entry.orderId} value={entry.orderId}>
                        {entry.orderNumber} · {koreanTime(entry.completedAt)} · 미발행 {formatWon(entry.remainingAmount)}
                      </option>
                    ))}
                </select>
              </label>
            )}
            {!prepaidCharge && !form.exception && selectedCase && form.orderKey !== EXCEPTION_KEY && (
              <p className="order-modal-hint">
                발행 가능 {formatWon(selectedCase.eligibleAmount)} · 이미 발행/예약 {formatWon(selectedCase.reservedAmount)} · 잔여{' '}
                {formatWon(selectedCase.remainingAmount)}
              </p>
            )}
            {form.exception && (
              <>
                <p className="cash-receipt-notice">
                  예외 발행은 1건 100,000원, 매장 일일 300,000원 한도이며 관리자 PIN과 사유가 영구 감사기록에 남습니다.
                </p>
                <label className="cash-receipt-field">
                  예외 사유 (10자 이상)
                  <input
                    value={form.exceptionReason}
                    maxLength={300}
                    disabled={locked}
                    onChange={(event) => edit({ exceptionReason: event.target.value.slice(0, 300) })}
                  />
                </label>
              </>
            )}
            <label className="cash-receipt-field">
              발행 금액 (원)
              <input
                inputMode="numeric"
                value={form.amountText}
                disabled={locked || Boolean(prepaidCharge)}
                onChange={(event) => edit({ amountText: digitsOnly(event.target.value) })}
              />
              <span className="order-modal-hint">{formatWon(amount)}</span>
            </label>
            <PurposeChoice value={form.purpose} disabled={locked} onChange={(purpose) => edit({ purpose })} />
          </div>
        )}

        {form.tab === 'cancel' && (
          <div className="cash-receipt-section">
            <label className="cash-receipt-field">
              완료 주문
              <select value={form.orderKey} disabled={locked} onChange={(event) => edit({ orderKey: event.target.value })}>
                <option value="">주문 선택</option>
                {orders
                  .filter((entry) => entry.activeReceipts.length > 0)
                  .map((entry) => (
                    <option key={entry.orderId} value={entry.orderId}>
                      {entry.orderNumber} · {koreanTime(entry.completedAt)} · 미발행 {formatWon(entry.remainingAmount)}
                    </option>
                  ))}
                {exceptionReceipts.length > 0 && (
                  <option value={EXCEPTION_KEY}>주문 없는 발행(관리자 예외·선결제 충전) · 활성 {exceptionReceipts.length}건</option>
                )}
              </select>
            </label>
            {selectedCase && form.orderKey !== EXCEPTION_KEY && (
              <p className="order-modal-hint">
                발행 가능 {formatWon(selectedCase.eligibleAmount)} · 이미 발행/예약 {formatWon(selectedCase.reservedAmount)} · 잔여{' '}
                {formatWon(selectedCase.remainingAmount)}
              </p>
            )}
            <label className="cash-receipt-field">
              주문 연결 승인 건
              <select value={form.receiptKey} disabled={locked} onChange={(event) => edit({ receiptKey: event.target.value })}>
                <option value="">승인 건 선택</option>
                {(selectedCase?.activeReceipts ?? []).map((receipt) => (
                  <option key={receiptKey(receipt)} value={receiptKey(receipt)}>
                    {receipt.approvalNo} · {receipt.transactionDate} · {formatWon(receipt.amount)}
                  </option>
                ))}
              </select>
            </label>
            {chosenReceipt && (
              <p className="order-modal-hint">
                서버 원장 금액 {formatWon(chosenReceipt.amount)} · 승인번호 {chosenReceipt.approvalNo}
              </p>
            )}
            <fieldset className="cash-receipt-choice" disabled={locked}>
              <legend>취소 사유</legend>
              {(
                [
                  ['1', '고객취소'],
                  ['2', '오류발급'],
                  ['3', '기타'],
                ] as const
              ).map(([value, label]) => (
                <button key={value} type="button" aria-pressed={form.cancelReason === value} onClick={() => edit({ cancelReason: value })}>
                  {label}
                </button>
              ))}
            </fieldset>
          </div>
        )}

        {form.tab !== 'reprint' && showManagerBox && (
          <div className="cash-receipt-section cash-receipt-manager">
            <label className="cash-receipt-field">
              승인 관리자
              <select value={form.managerId} disabled={locked} onChange={(event) => edit({ managerId: event.target.value })}>
                <option value="">점주/매니저 선택</option>
                {managers.map((member) => (
                  <option key={member.id} value={member.id}>
                    {member.name} ({staffRoleLabel(member.role)})
                  </option>
                ))}
              </select>
            </label>
            <label className="cash-receipt-field">
              관리자 PIN 재확인
              <input
                type="password"
                inputMode="numeric"
                value={form.managerPin}
                disabled={busy}
                onChange={(event) => setForm((current) => ({ ...current, managerPin: digitsOnly(event.target.value).slice(0, 8) }))}
              />
            </label>
          </div>
        )}

        {form.tab === 'reprint' && (
          <div className="cash-receipt-section">
            <p className="cash-receipt-notice">
              서버에 성공으로 확정된 발행·취소 전표만 다시 출력합니다. 단말 승인이나 취소는 다시 요청하지 않습니다.
            </p>
            <div className="cash-receipt-range">
              <label className="cash-receipt-field">
                시작일
                <input type="date" value={range.start} max={range.end} onChange={(event) => setRange({ ...range, start: event.target.value })} />
              </label>
              <label className="cash-receipt-field">
                종료일
                <input
                  type="date"
                  value={range.end}
                  min={range.start}
                  max={kstDateKey()}
                  onChange={(event) => setRange({ ...range, end: event.target.value })}
                />
              </label>
              <button type="button" disabled={historyLoading} onClick={() => void searchHistory()}>
                {historyLoading ? '조회 중…' : '조회'}
              </button>
            </div>
            <input
              className="cash-receipt-search"
              placeholder="주문번호 또는 승인번호 검색"
              value={search}
              onChange={(event) => setSearch(event.target.value)}
            />
            {history?.truncated && (
              <p className="order-modal-warning">조회 결과가 200건을 넘어 최근 200건만 표시합니다. 기간을 좁혀 주세요.</p>
            )}
            {historyLoading ? (
              <p className="order-modal-hint">현금영수증 이력을 불러오는 중입니다.</p>
            ) : history && shownHistory.length === 0 ? (
              <p className="order-modal-hint">선택한 기간에 재출력할 현금영수증이 없습니다.</p>
            ) : (
              <ul className="cash-receipt-history">
                {shownHistory.map((entry) => (
                  <li key={entry.id}>
                    <div>
                      <strong>{formatWon(entry.amount)}</strong>{' '}
                      <span className="cash-receipt-badge">
                        {entry.kind === 'cancel' ? '취소 전표' : entry.isCancelled ? '발행 · 취소완료' : '발행 전표'}
                      </span>{' '}
                      <span className="order-modal-hint">{koreanTime(entry.occurredAt)}</span>
                      <p className="order-modal-hint">
                        {entry.orderNumber ? `주문 ${entry.orderNumber}` : '주문 없는 발행(관리자 예외·선결제 충전)'} · 승인번호{' '}
                        {entry.approvalNo || '없음'}
                      </p>
                      <p className="order-modal-hint">
                        {entry.purpose === '01' ? '지출증빙' : '소득공제'} · 거래일 {entry.transactionDate || '없음'}
                      </p>
                    </div>
                    <button
                      type="button"
                      disabled={printingId !== null || !entry.approvalNo || !entry.transactionDate}
                      onClick={() => void reprint(entry)}
                    >
                      {printingId === entry.id ? '출력 중…' : '이 전표 재출력'}
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </div>
        )}

        {message && (
          <p className={`cash-receipt-message ${message.type}`} role={message.type === 'error' ? 'alert' : 'status'}>
            {message.text}
          </p>
        )}

        <div className="order-modal-actions">
          <button type="button" disabled={busy} onClick={onClose}>
            닫기
          </button>
          {restored && !restoredRequest?.exceptionMode && (
            <button type="button" disabled={busy} onClick={startSeparateIssue}>
              별도 수기 발행
            </button>
          )}
          {restored && (
            <button type="button" disabled={busy} onClick={() => void discard()}>
              {operation.armed ? '폐기 확인' : '복구 기록 폐기'}
            </button>
          )}
          {form.tab !== 'reprint' && (
            <button type="button" className="primary" disabled={busy || loading || operation.blocked} onClick={() => void submit()}>
              {submitLabel}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}

function PurposeChoice({ value, disabled, onChange }: { value: '00' | '01'; disabled: boolean; onChange(purpose: '00' | '01'): void }) {
  return (
    <fieldset className="cash-receipt-choice" disabled={disabled}>
      <legend>용도</legend>
      <button type="button" aria-pressed={value === '00'} onClick={() => onChange('00')}>
        소득공제
      </button>
      <button type="button" aria-pressed={value === '01'} onClick={() => onChange('01')}>
        지출증빙
      </button>
    </fieldset>
  );
}
