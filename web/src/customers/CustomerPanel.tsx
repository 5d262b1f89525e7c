// The customer panel of the order screen: members by phone (typed or entered
// on the terminal) or by app barcode, prepaid customers by customer number;
// registration of both, stamps given by staff, the prepaid charge and the
// profile editor (immediate mode), or the link of the customer to the coming
// payment (payment mode).
import { useCallback, useEffect, useRef, useState } from 'react';
import { randomUuid } from '../browser/uuid';
import { CashReceiptDialog, type PrepaidCharge } from '../cashReceipts/CashReceiptDialog';
import { IdentifierInputTimeoutError, requestIdentifierInput, withIdentifierInputTimeout } from '../native/terminal';
import { CustomerProfileEditor } from '../prepaid/CustomerProfileEditor';
import { PrepaidChargeForm } from '../prepaid/PrepaidChargeForm';
import { formatPhoneNumber } from '../rules/phone';
import { maskedPhone } from '../ordering/checkout';
import { formatWon } from '../rules/money';
import { SCAN_DUPLICATE_WINDOW_MS, SCAN_KEY_GAP_MS } from '../rules/scanner';
import {
  accumulateStamps,
  lookupMemberByBarcode,
  lookupMemberByPhone,
  lookupPrepaidCustomer,
  registerPrepaidCustomer,
  registerWalkInMember,
  type LookupOutcome,
  type MemberCallDeps,
} from './customerCalls';
import {
  CUSTOMER_NUMBER_MAX,
  customerNumberQuery,
  formatPhoneEntry,
  isPrepaidCustomer,
  manualStampCount,
  manualStampSuccessText,
  MANUAL_STAMP_MAX,
  memberBarcode,
  phoneQuery,
  PHONE_ENTRY_MAX,
  PREPAID_MEMO_MAX,
  PREPAID_NAME_MAX,
  stampRangeText,
  UNNAMED_CUSTOMER,
  withoutGoneAccount,
  type CustomerRecord,
  type GoneAccount,
} from './customerRules';
import './customers.css';

type Tab = 'phone' | 'number' | 'barcode';
export const AUTO_LINK_DELAY_MS = 400;
export const BARCODE_REFOCUS_MS = 800;
export const IDENTIFIER_PROMPT = '전화번호를 입력해주세요';
export const IDENTIFIER_TIMEOUT_SEC = 30;
export const ACCOUNT_GONE_TEXT = '삭제되었거나 존재하지 않는 선결제 고객입니다. 고객 연결을 해제했습니다.';

export interface CustomerPanelProps {
  mode: 'immediate' | 'payment';
  deps: MemberCallDeps;
  /** The customer linked to the cart, for the accounts a failed lookup names. */
  linked: { userId: string; phone?: string | null; customerNumber?: string | null } | null;
  onLink(customer: CustomerRecord): void;
  onAccountGone(gone: GoneAccount): void;
  onClose(): void;
}

interface NotFound {
  message: string | null;
  last4: boolean;
}

/** The stamp request id: kept for a retry of the same customer, phone and count, new otherwise. */
function useStampRequestId() {
  const current = useRef<{ key: string; id: string } | null>(null);
  return {
    forKey(key: string) {
      if (current.current?.key !== key) current.current = { key, id: randomUuid() };
      return current.current.id;
    },
    forget() {
      current.current = null;
    },
  };
}

export function CustomerPanel({ mode, deps, linked, onLink, onAccountGone, onClose }: CustomerPanelProps) {
  const [tab, setTab] = useState<Tab>('phone');
  const [entry, setEntry] = useState('');
  const [result, setResult] = useState<CustomerRecord | null>(null);
  const [candidates, setCandidates] = useState<CustomerRecord[]>([]);
  const [searchedDigits, setSearchedDigits] = useState('');
  const [notFound, setNotFound] = useState<NotFound | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [looking, setLooking] = useState(false);
  const [registering, setRegistering] = useState(false);
  const [regName, setRegName] = useState('');
  const [regMemo, setRegMemo] = useState('');
  const [stampChoice, setStampChoice] = useState(1);
  const [stampTyped, setStampTyped] = useState('');
  const [stamping, setStamping] = useState(false);
  const [terminalWaiting, setTerminalWaiting] = useState(false);
  const [barcodeMessage, setBarcodeMessage] = useState<string | null>(null);
  const [chargeOpen, setChargeOpen] = useState(false);
  const [chargeRunning, setChargeRunning] = useState(false);
  const [chargeMessage, setChargeMessage] = useState<string | null>(null);
  const [cashReceipt, setCashReceipt] = useState<PrepaidCharge | null>(null);
  const terminalRequest = useRef(0);
  const stampRequest = useStampRequestId();
  const barcode = useRef({ buffer: '', lastKeyAt: 0, lastValue: '', lastAt: 0 });
  const barcodeInput = useRef<HTMLInputElement>(null);

  // A terminal entry still waiting when the panel closes is ignored.
  useEffect(() => () => void (terminalRequest.current += 1), []);

  const clearOutcome = () => {
    setResult(null);
    setCandidates([]);
    setNotFound(null);
    setMessage(null);
  };

  const switchTab = (next: Tab) => {
    terminalRequest.current += 1;
    setTab(next);
    setEntry('');
    clearOutcome();
    setRegName('');
    setRegMemo('');
    setBarcodeMessage(null);
    setStampChoice(1);
    setStampTyped('');
    setChargeOpen(false);
    setTerminalWaiting(false);
  };

  const invalidate = useCallback(
    (gone: GoneAccount) => {
      setResult((current) => (current ? withoutGoneAccount(current, gone) : current));
      setCandidates((current) => current.flatMap((candidate) => withoutGoneAccount(candidate, gone) ?? []));
      setChargeOpen(false);
      setChargeMessage(ACCOUNT_GONE_TEXT);
      onAccountGone(gone);
    },
    [onAccountGone],
  );

  const applyOutcome = (outcome: LookupOutcome, gone: GoneAccount) => {
    if ((outcome.kind === 'failed' || outcome.kind === 'notFound') && outcome.accountGone) invalidate(gone);
    if (outcome.kind === 'found') setResult(outcome.customer);
    else if (outcome.kind === 'candidates') setCandidates(outcome.customers);
    else if (outcome.kind === 'notFound') setNotFound({ message: outcome.message, last4: outcome.last4 });
    else setMessage(outcome.message);
  };

  const lookUpPhone = async (digits: string) => {
    const query = phoneQuery(digits);
    if (!query) return setMessage('휴대폰 전체 번호 또는 뒤 4자리를 입력해주세요.');
    clearOutcome();
    setSearchedDigits(digits);
    setLooking(true);
    const linkedMatches = linked && (linked.phone ?? '').replace(/\D/g, '') === query.digits;
    try {
      const outcome = await lookupMemberByPhone(deps, digits);
      applyOutcome(outcome, {
        userId: linkedMatches ? linked.userId : (result?.id ?? null),
        customerNumber: linkedMatches ? (linked.customerNumber ?? null) : (result?.customerNumber ?? null),
      });
    } finally {
      setLooking(false);
    }
  };

  const lookUpNumber = async (text: string) => {
    const number = customerNumberQuery(text);
    clearOutcome();
    if (!number) return setMessage('선결제 고객번호는 1~20자리 숫자로 입력해주세요.');
    setLooking(true);
    try {
      const outcome = await lookupPrepaidCustomer(deps, number);
      const linkedMatches = linked?.customerNumber === number;
      applyOutcome(outcome, { userId: linkedMatches ? linked.userId : null, customerNumber: number });
    } finally {
      setLooking(false);
    }
  };

  const lookUpBarcode = async (scanned: string) => {
    clearOutcome();
    const value = memberBarcode(scanned);
    if (value) barcode.current = { ...barcode.current, lastValue: value, lastAt: Date.now() };
    setLooking(true);
    try {
      const outcome = await lookupMemberByBarcode(deps, scanned);
      if (outcome.kind === 'found') setResult(outcome.customer);
      else if (outcome.kind === 'failed') setBarcodeMessage(outcome.message);
    } finally {
      setLooking(false);
      barcode.current.buffer = '';
    }
  };

  const lookUpAgain = () => (result && isPrepaidCustomer(result) ? lookUpNumber(result.customerNumber ?? '') : lookUpPhone(result?.phone.replace(/\D/g, '') ?? entry));

  // ------------------------------------------------------------ entry keypad
  const maxLength = tab === 'number' ? CUSTOMER_NUMBER_MAX : PHONE_ENTRY_MAX;
  const press = (key: string) => {
    clearOutcome();
    let next = entry;
    if (key === 'C') next = '';
    else if (key === '⌫') next = entry.slice(0, -1);
    else if (entry.length < maxLength) next = entry + key;
    setEntry(next);
    if (tab === 'phone' && next.length === PHONE_ENTRY_MAX && entry.length !== PHONE_ENTRY_MAX && key !== '⌫' && key !== 'C') void lookUpPhone(next);
  };
  const queryValid = tab === 'phone' ? phoneQuery(entry) !== null : customerNumberQuery(entry) !== null;

  // ------------------------------------------------------------ terminal entry
  const enterOnTerminal = async () => {
    const request = ++terminalRequest.current;
    setTerminalWaiting(true);
    setMessage(null);
    try {
      const answer = await withIdentifierInputTimeout(requestIdentifierInput(IDENTIFIER_PROMPT, IDENTIFIER_TIMEOUT_SEC), IDENTIFIER_TIMEOUT_SEC);
      if (request !== terminalRequest.current) return;
      if (answer?.success) {
        const digits = (answer.identifier ?? '').replace(/\D/g, '').slice(0, PHONE_ENTRY_MAX);
        if (!digits) return setMessage('입력된 번호를 읽지 못했습니다.');
        setEntry(digits);
        clearOutcome();
        if (digits.length === PHONE_ENTRY_MAX) void lookUpPhone(digits);
      } else {
        setMessage(answer?.message || '단말 입력이 취소되었습니다.');
      }
    } catch (error) {
      if (request !== terminalRequest.current) return;
      if (error instanceof IdentifierInputTimeoutError) setMessage('단말 입력 시간이 초과되었습니다. 다시 시도해주세요.');
      else {
        console.error('[POS] terminal phone input failed:', error);
        setMessage('단말 입력 요청 실패 (EasyCardK 상태 확인)');
      }
    } finally {
      if (request === terminalRequest.current) setTerminalWaiting(false);
    }
  };

  // ------------------------------------------------------------ barcode scanner
  useEffect(() => {
    if (tab !== 'barcode') return;
    const focus = () => barcodeInput.current?.focus();
    focus();
    const timer = setInterval(focus, BARCODE_REFOCUS_MS);
    return () => clearInterval(timer);
  }, [tab]);

  const onBarcodeKey = (event: React.KeyboardEvent) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const now = Date.now();
    const state = barcode.current;
    setBarcodeMessage(null);
    if (event.key === 'Enter') {
      event.preventDefault();
      const value = state.buffer.trim();
      state.buffer = '';
      const upper = value.toUpperCase();
      if (!memberBarcode(upper)) return;
      if (upper === state.lastValue && now - state.lastAt < SCAN_DUPLICATE_WINDOW_MS) return;
      void lookUpBarcode(upper);
      return;
    }
    if (event.key.length !== 1) return;
    state.buffer = now - state.lastKeyAt <= SCAN_KEY_GAP_MS ? state.buffer + event.key : event.key;
    state.lastKeyAt = now;
  };

  // ------------------------------------------------------------ registration
  const register = async () => {
    if (registering) return;
    setRegistering(true);
    setMessage(null);
    try {
      if (tab === 'number') {
        const number = customerNumberQuery(entry) ?? '';
        const outcome = await registerPrepaidCustomer(deps, number, regName, regMemo);
        if (!outcome.ok) return setMessage(outcome.message);
        setRegName('');
        setRegMemo('');
        await lookUpNumber(number);
      } else {
        const outcome = await registerWalkInMember(deps, entry, regName);
        if (!outcome.ok) return setMessage(outcome.message);
        setRegName('');
        await lookUpPhone(entry);
      }
    } finally {
      setRegistering(false);
    }
  };

  // ------------------------------------------------------------ link and stamps
  const link = useCallback(
    (customer: CustomerRecord) => {
      if (!customer.id) return setMessage('고객 연결 정보가 올바르지 않습니다. 다시 조회해주세요.');
      onLink(customer);
    },
    [onLink],
  );

  useEffect(() => {
    if (mode !== 'payment' || !result || isPrepaidCustomer(result) || looking || registering) return;
    const timer = setTimeout(() => link(result), AUTO_LINK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [mode, result, looking, registering, link]);

  const giveStamps = async (customer: CustomerRecord) => {
    const count = manualStampCount(stampTyped, stampChoice);
    if (count < 1 || count > MANUAL_STAMP_MAX) return window.alert(stampRangeText());
    if (stamping) return;
    setStamping(true);
    try {
      const requestId = stampRequest.forKey(`${customer.id}|${customer.phone}|${count}`);
      const outcome = await accumulateStamps(deps, customer.phone, count, requestId);
      if (outcome.kind === 'skipped') return;
      if (outcome.kind === 'refused') return window.alert(outcome.text);
      stampRequest.forget();
      window.alert(manualStampSuccessText(customer.name, count, outcome.answer));
      onClose();
    } finally {
      setStamping(false);
    }
  };

  // ------------------------------------------------------------ screen
  const prepaidTab = tab === 'number';
  const title = mode === 'immediate' ? '회원 적립 / 선결제 관리' : '회원 / 선결제 고객 — 결제에 연결';
  const banner =
    mode === 'immediate'
      ? prepaidTab
        ? ['💰 선결제 고객번호로 조회·등록·충전합니다', '휴대폰 번호가 없어도 매장에서 사용할 숫자 고객번호를 등록할 수 있습니다.']
        : ['⭐ 직원 판단으로 스탬프를 바로 적립합니다', '회원 확인 후 적립할 개수를 선택하세요. 영수증 승인번호나 적립 코드는 필요하지 않습니다.']
      : prepaidTab
        ? ['💰 이번 결제에 선결제 고객이 연결됩니다', '선결제 고객번호를 입력하면 잔액을 사용할 수 있는 결제 화면이 열립니다.']
        : ['🧾 이번 결제에 회원이 연결됩니다', '회원 번호를 입력하면 자동으로 결제 화면이 열립니다. 결제가 정상 완료된 뒤 매장 정책에 따라 스탬프가 자동 적립됩니다.'];

  const resultBox = (customer: CustomerRecord) => {
    const prepaid = isPrepaidCustomer(customer);
    return (
      <div className="customer-result" data-testid="customer-result">
        <strong className="customer-name">{customer.name || UNNAMED_CUSTOMER}</strong>
        <span>{prepaid ? `고객번호 ${customer.customerNumber ?? ''}` : formatPhoneNumber(customer.phone)}</span>
        {!prepaid && (
          <span>
            매장 스탬프: {customer.stampCount}/{customer.stampTarget}개
          </span>
        )}
        <span>매장 선결제 잔액: {formatWon(customer.prepaidBalance)}</span>
        {prepaid && (
          <CustomerProfileEditor
            deps={deps}
            userId={customer.id}
            customerNumber={customer.customerNumber ?? ''}
            name={customer.name}
            memo={customer.customerMemo}
            onSaved={(profile) => setResult((current) => (current ? { ...current, name: profile.name, customerMemo: profile.memo } : current))}
            onAccountGone={(userId) => invalidate({ userId, customerNumber: customer.customerNumber })}
          />
        )}
        {mode === 'immediate' && !prepaid && tab !== 'barcode' && stampBox(customer)}
        {mode === 'immediate' && tab === 'barcode' && (
          <button type="button" className="customer-primary" disabled={stamping} onClick={() => void giveStamps(customer)}>
            {stamping ? '적립 중...' : '스탬프 적립'}
          </button>
        )}
        {mode === 'immediate' && chargeToggle(customer)}
        {mode === 'payment' && prepaid && (
          <button type="button" className="customer-primary" onClick={() => link(customer)}>
            선결제 고객 연결 후 결제
          </button>
        )}
        {mode === 'payment' && !prepaid && tab === 'barcode' && (
          <button type="button" className="customer-primary" onClick={() => link(customer)}>
            회원 연결 후 결제
          </button>
        )}
        {mode === 'payment' && !prepaid && tab !== 'barcode' && <p className="customer-hint">잠시 후 결제 화면이 자동으로 열립니다…</p>}
      </div>
    );
  };

  const stampBox = (customer: CustomerRecord) => (
    <div className="customer-stamps">
      <strong>적립할 스탬프 개수</strong>
      <div className="customer-stamp-buttons">
        {Array.from({ length: 10 }, (_, index) => index + 1).map((count) => (
          <button
            key={count}
            type="button"
            aria-pressed={stampChoice === count && stampTyped.trim() === ''}
            onClick={() => {
              setStampChoice(count);
              setStampTyped('');
            }}
          >
            {count}
          </button>
        ))}
      </div>
      <input
        inputMode="numeric"
        placeholder={`직접 입력 (최대 ${MANUAL_STAMP_MAX}개)`}
        value={stampTyped}
        onChange={(event) => setStampTyped(event.target.value)}
      />
      <button type="button" className="customer-primary" disabled={stamping} onClick={() => void giveStamps(customer)}>
        {stamping ? '적립 중...' : '스탬프 적립'}
      </button>
    </div>
  );

  const chargeToggle = (customer: CustomerRecord) =>
    chargeOpen ? (
      <PrepaidChargeForm
        memberDeps={deps}
        customer={customer}
        onClose={() => setChargeOpen(false)}
        onLookupAgain={lookUpAgain}
        onAccountGone={() => invalidate({ userId: customer.id, customerNumber: customer.customerNumber })}
        onCashReceipt={setCashReceipt}
        onRunningChange={setChargeRunning}
      />
    ) : (
      <>
        <button
          type="button"
          onClick={() => {
            setChargeMessage(null);
            setChargeOpen(true);
          }}
        >
          💰 매장 선결제 충전
        </button>
        {chargeMessage && <p className="customer-message">{chargeMessage}</p>}
      </>
    );

  const notFoundBox = (box: NotFound) => {
    if (box.message) {
      return (
        <div className="customer-notfound">
          <strong>{prepaidTab ? '선결제 고객을 찾을 수 없습니다' : '회원을 찾을 수 없습니다'}</strong>
          <p>{box.message}</p>
        </div>
      );
    }
    if (box.last4) {
      return (
        <div className="customer-notfound">
          <strong>일치하는 회원이 없습니다</strong>
          <p>뒤 4자리로 찾지 못했습니다. 전체 번호를 입력해주세요.</p>
        </div>
      );
    }
    return (
      <div className="customer-notfound">
        <strong>{prepaidTab ? '등록되지 않은 선결제 고객번호입니다' : '등록되지 않은 번호입니다'}</strong>
        <p>{prepaidTab ? '이 번호로 선결제 고객을 등록하시겠습니까?' : '신규로 등록하시겠습니까?'}</p>
        <input
          placeholder={prepaidTab ? '고객명 / 업체명 (선택)' : '회원 이름 (선택)'}
          maxLength={PREPAID_NAME_MAX}
          value={regName}
          onChange={(event) => setRegName(event.target.value)}
        />
        {prepaidTab && (
          <>
            <textarea
              placeholder="고객 메모 (선택) — 담당자, 사용 조건 등"
              maxLength={PREPAID_MEMO_MAX}
              value={regMemo}
              onChange={(event) => setRegMemo(event.target.value)}
            />
            <span className="customer-hint">
              {regMemo.length}/{PREPAID_MEMO_MAX}
            </span>
          </>
        )}
        <button type="button" className="customer-primary" disabled={registering} onClick={() => void register()}>
          {registering ? '등록 중...' : prepaidTab ? '선결제 고객 등록' : '신규 회원 등록'}
        </button>
      </div>
    );
  };

  const close = () => {
    if (chargeRunning) return;
    onClose();
  };

  return (
    <div className="order-modal-backdrop" role="presentation" onClick={(event) => event.target === event.currentTarget && close()}>
      <div className="order-modal customer-panel" role="dialog" aria-label={title}>
        <div className="order-modal-head">
          <h2>{title}</h2>
          <button type="button" className="order-modal-x" aria-label="닫기" onClick={close}>
            ✕
          </button>
        </div>
        <div className="customer-banner">
          <strong>{banner[0]}</strong>
          <span>{banner[1]}</span>
        </div>
        <div className="customer-tabs" role="tablist">
          {(
            [
              ['phone', '전화번호'],
              ['number', '선결제 고객번호'],
              ['barcode', '회원 바코드'],
            ] as const
          ).map(([key, label]) => (
            <button key={key} type="button" role="tab" aria-selected={tab === key} onClick={() => switchTab(key)}>
              {label}
            </button>
          ))}
        </div>
        <div className="customer-body">
          {tab === 'barcode' ? (
            <div className="customer-entry customer-barcode" onClick={() => barcodeInput.current?.focus()}>
              <strong>회원 바코드 스캔</strong>
              <span className="customer-barcode-icon">📷</span>
              <span>{looking ? '회원 조회 중...' : '스캐너로 회원 바코드를 읽어주세요'}</span>
              <span className="customer-hint">앱의 회원 바코드 화면(MIR…)을 스캔하세요</span>
              <input
                ref={barcodeInput}
                className="customer-barcode-input"
                aria-label="회원 바코드 입력"
                readOnly
                value=""
                onKeyDown={onBarcodeKey}
                onBlur={() => setTimeout(() => barcodeInput.current?.focus(), 0)}
              />
              {barcodeMessage && <p className="customer-message">{barcodeMessage}</p>}
            </div>
          ) : (
            <div className="customer-entry">
              <strong>{prepaidTab ? '선결제 고객번호 입력' : '휴대폰 번호 입력'}</strong>
              <span className="customer-hint">{prepaidTab ? '1~20자리 숫자 · 정확히 일치' : '전체 혹은 뒤 네자리'}</span>
              <output className="customer-entry-value" aria-label="입력한 번호">
                {prepaidTab ? entry : formatPhoneEntry(entry)}
              </output>
              <div className="customer-keypad">
                {['1', '2', '3', '4', '5', '6', '7', '8', '9', 'C', '0', '⌫'].map((key) => (
                  <button key={key} type="button" onClick={() => press(key)}>
                    {key}
                  </button>
                ))}
              </div>
              <button
                type="button"
                className="customer-primary"
                disabled={!queryValid || looking}
                onClick={() => void (prepaidTab ? lookUpNumber(entry) : lookUpPhone(entry))}
              >
                {prepaidTab ? '선결제 고객 조회' : '회원 조회'}
              </button>
              {tab === 'phone' && (
                <button type="button" disabled={terminalWaiting} onClick={() => void enterOnTerminal()}>
                  {terminalWaiting ? '단말 입력 대기 중…' : '📟 단말기로 번호 입력'}
                </button>
              )}
            </div>
          )}
          <div className="customer-side">
            {message && <p className="customer-message">{message}</p>}
            {looking ? (
              <p className="customer-hint">회원 조회 중...</p>
            ) : result ? (
              resultBox(result)
            ) : candidates.length > 0 ? (
              <div className="customer-candidates">
                <strong>
                  "{searchedDigits}" 검색 결과 ({candidates.length}명)
                </strong>
                <span className="customer-hint">닉네임과 번호를 확인하고 해당 회원을 선택하세요.</span>
                {candidates.map((candidate) => (
                  <button key={candidate.id} type="button" onClick={() => setResult(candidate)}>
                    <span>{candidate.name || UNNAMED_CUSTOMER}</span>
                    <span>{maskedPhone(candidate.phone)}</span>
                    <span>
                      스탬프 {candidate.stampCount}/{candidate.stampTarget}
                    </span>
                  </button>
                ))}
              </div>
            ) : notFound ? (
              notFoundBox(notFound)
            ) : tab !== 'barcode' && !message ? (
              <p className="customer-hint">
                {prepaidTab ? '선결제 고객번호를 입력한 뒤' : '휴대폰 전체 번호 또는 뒤 4자리를 입력한 뒤'}
                <br />
                {prepaidTab ? '여기에 고객 정보가 표시됩니다.' : '여기에 회원 정보가 표시됩니다.'}
              </p>
            ) : null}
          </div>
        </div>
      </div>
      {cashReceipt && <CashReceiptDialog open prepaidCharge={cashReceipt} onClose={() => setCashReceipt(null)} />}
    </div>
  );
}
