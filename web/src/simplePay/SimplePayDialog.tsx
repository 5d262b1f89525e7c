// The simple-pay dialog: the customer's wallet brand, then the payment
// barcode read by the scanner (or typed) or a tap of the phone on the
// terminal, one request, and the approval handed back to the payment dialog.
import { useCallback, useEffect, useRef, useState } from 'react';
import { supabase } from '../db/client';
import type { PaymentResult } from '../native/types';
import { formatWon } from '../rules/money';
import { isDuplicateScan, scanKeyChar, scanStats, scanSummary, SCAN_IDLE_FINISH_MS, type ScanStats } from '../rules/scanner';
import { offeredSimplePayBrands, type SimplePayBrand } from '../rules/simplePay';
import { naverpayConnectSettings, wechatPayEnabled } from '../rules/simplePaySettings';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { HAND_OVER_DELAY_MS, payByTap, payWithScannedCode, type SimplePayOutcome, type SimplePayRequest, type SimplePayTerminal } from './simplePayFlow';
import { simplePayTerminal } from './terminal';
import './simplePayDialog.css';

type Step = 'select-brand' | 'scan' | 'processing' | 'success' | 'error';

const MANUAL_MIN = 10;
const MANUAL_MAX = 64;
const REFOCUS_MS = 800;
export const MANUAL_TOO_SHORT = '결제번호를 영문·숫자 10자리 이상 입력해 주세요.';
export const MANUAL_DUPLICATE = '같은 결제번호가 이미 처리 중입니다.';

export interface SimplePayDialogProps {
  open: boolean;
  amount: number;
  /** True for a single simple pay, false for one line of a split sale. */
  productionCompatibility: boolean;
  dispatchGeneration: number;
  isDispatchSessionActive(generation: number): boolean;
  onComplete(result: PaymentResult, generation: number, amount: number): void;
  onCancel(): void;
  onBlocked(message: string): void;
  onBeforeDispatch?(): Promise<void>;
  onDefinitiveFailure?(): void | Promise<void>;
  onDispatchSuperseded?(): void | Promise<void>;
  /** The terminal; the running program's unless a test gives another. */
  terminal?: SimplePayTerminal;
}

/** A typed payment number as the screen shows it: never the number itself. */
export function maskedManualCode(code: string): string {
  if (code === '') return '키패드 또는 키보드로 입력하세요';
  if (code.length <= 8) return '•'.repeat(code.length);
  return `${code.slice(0, 4)}${'•'.repeat(Math.min(10, code.length - 8))}${code.slice(-4)}`;
}

export function SimplePayDialog(props: SimplePayDialogProps) {
  const { open, amount, dispatchGeneration: generation } = props;
  const terminal = props.terminal ?? simplePayTerminal;
  const { resolvedStoreId } = useStoreConnection();
  const naverpay = naverpayConnectSettings(resolvedStoreId, open, supabase);
  const wechat = wechatPayEnabled(resolvedStoreId, open, supabase);
  const [step, setStep] = useState<Step>('select-brand');
  const [brand, setBrand] = useState<SimplePayBrand | null>(null);
  const [message, setMessage] = useState('');
  const [blocked, setBlocked] = useState(false);
  const [progress, setProgress] = useState('');
  const [manualOpen, setManualOpen] = useState(false);
  const [manual, setManual] = useState('');
  const [manualError, setManualError] = useState('');
  const inFlight = useRef(false);
  const buffer = useRef('');
  const stats = useRef<ScanStats | null>(null);
  const lastKeyAt = useRef<number | null>(null);
  const idleTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const lastCode = useRef<{ code: string; at: number } | null>(null);
  const summary = useRef('scan=?');
  const readerInput = useRef<HTMLInputElement | null>(null);
  const handOverTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;

  // Closing clears everything back to the brand choice.
  useEffect(() => {
    if (open) return;
    setStep('select-brand');
    setBrand(null);
    setMessage('');
    setBlocked(false);
    setProgress('');
    setManualOpen(false);
    setManual('');
    setManualError('');
    inFlight.current = false;
    buffer.current = '';
    stats.current = null;
    lastCode.current = null;
    summary.current = 'scan=?';
    if (idleTimer.current) clearTimeout(idleTimer.current);
    if (handOverTimer.current) clearTimeout(handOverTimer.current);
  }, [open]);

  const request = (chosen: SimplePayBrand): SimplePayRequest => ({
    amount,
    brand: chosen,
    split: !props.productionCompatibility,
    naverpay: { identifiers: naverpay.identifiers, configurationError: naverpay.configurationError },
    scanSummary: summary.current,
    isCurrent: () => propsRef.current.open && propsRef.current.isDispatchSessionActive(generation),
    onBeforeDispatch: () => propsRef.current.onBeforeDispatch?.() ?? Promise.resolve(),
    onDefinitiveFailure: () => propsRef.current.onDefinitiveFailure?.(),
    onDispatchSuperseded: () => propsRef.current.onDispatchSuperseded?.(),
  });

  const show = (outcome: SimplePayOutcome) => {
    if (outcome.kind === 'approved') {
      setStep('success');
      handOverTimer.current = setTimeout(() => {
        const current = propsRef.current;
        if (!current.open || !current.isDispatchSessionActive(generation)) {
          terminal.recordEvidence('detached_approval', amount, outcome.result);
          return;
        }
        current.onComplete(outcome.result, generation, amount);
      }, HAND_OVER_DELAY_MS);
      return;
    }
    setMessage(outcome.kind === 'blocked' ? outcome.shown : outcome.message);
    setStep('error');
    if (outcome.kind === 'blocked') {
      setBlocked(true);
      propsRef.current.onBlocked(outcome.message);
    }
  };

  const run = async (chosen: SimplePayBrand, pay: (req: SimplePayRequest) => Promise<SimplePayOutcome>) => {
    if (inFlight.current) return;
    inFlight.current = true;
    setBlocked(false);
    setStep('processing');
    try {
      show(await pay(request(chosen)));
    } finally {
      inFlight.current = false;
    }
  };

  const useCode = (code: string) => {
    if (!brand || inFlight.current) return;
    lastCode.current = { code, at: Date.now() };
    void run(brand, (req) => payWithScannedCode(code, req, terminal));
  };
  const useCodeRef = useRef(useCode);
  useCodeRef.current = useCode;

  const finishScan = useCallback((how: 'enter' | 'idle') => {
    if (idleTimer.current) clearTimeout(idleTimer.current);
    idleTimer.current = null;
    const code = buffer.current.trim();
    buffer.current = '';
    if (stats.current) stats.current = { ...stats.current, finalized: true };
    setProgress('');
    if (code === '') return;
    summary.current = scanSummary(how, stats.current);
    const now = Date.now();
    const last = lastCode.current;
    if (isDuplicateScan({ lastProcessedValue: last?.code ?? null, nextValue: code, lastProcessedAt: last?.at ?? null, now })) return;
    useCodeRef.current(code);
  }, []);

  // The scanner types into the window: every key joins the buffer until Enter or a pause.
  useEffect(() => {
    if (!open || step !== 'scan' || manualOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.ctrlKey || event.altKey || event.metaKey) return;
      if (event.key === 'Enter') {
        event.preventDefault();
        finishScan('enter');
        return;
      }
      const char = scanKeyChar({ key: event.key, code: event.code, shiftKey: event.shiftKey, capsLock: event.getModifierState?.('CapsLock') ?? false });
      if (char === null) return;
      event.preventDefault();
      const now = Date.now();
      stats.current = scanStats(stats.current, { bufferBefore: buffer.current, now, lastKeyAt: lastKeyAt.current });
      lastKeyAt.current = now;
      buffer.current += char;
      setProgress(`스캔 중: ${buffer.current.slice(0, 6)}...`);
      if (idleTimer.current) clearTimeout(idleTimer.current);
      idleTimer.current = setTimeout(() => finishScan('idle'), SCAN_IDLE_FINISH_MS);
    };
    window.addEventListener('keydown', onKey);
    const focus = () => readerInput.current?.focus();
    focus();
    const refocus = setInterval(focus, REFOCUS_MS);
    return () => {
      window.removeEventListener('keydown', onKey);
      clearInterval(refocus);
    };
  }, [open, step, manualOpen, finishScan]);

  const chooseBrand = (chosen: SimplePayBrand) => {
    setBrand(chosen);
    setManualOpen(false);
    if (chosen.tap) void run(chosen, (req) => payByTap(req, terminal));
    else setStep('scan');
  };

  const submitManual = () => {
    const code = manual;
    if (code.length < MANUAL_MIN) {
      setManualError(MANUAL_TOO_SHORT);
      return;
    }
    const last = lastCode.current;
    if (isDuplicateScan({ lastProcessedValue: last?.code ?? null, nextValue: code, lastProcessedAt: last?.at ?? null, now: Date.now() })) {
      setManualError(MANUAL_DUPLICATE);
      return;
    }
    setManualError('');
    summary.current = 'scan=manual';
    useCode(code);
  };
  const typeManual = (text: string) => setManual(text.replace(/[^A-Za-z0-9]/g, '').slice(0, MANUAL_MAX));

  const retry = () => {
    setStep('select-brand');
    setBrand(null);
    setMessage('');
    setBlocked(false);
    setManual('');
    setManualError('');
    setManualOpen(false);
  };

  if (!open) return null;
  const amountText = <p className="simple-pay-amount">{formatWon(amount)}</p>;
  return (
    <div className="order-modal-backdrop simple-pay-backdrop" role="presentation" onClick={(event) => event.stopPropagation()}>
      <div className="order-modal simple-pay-dialog" role="dialog" aria-label="간편결제">
        {step === 'select-brand' && (
          <>
            <h2>간편결제 선택</h2>
            <p>손님이 사용할 페이를 선택하세요</p>
            {amountText}
            <div className="simple-pay-brands">
              {offeredSimplePayBrands(wechat).map((entry) => (
                <button key={entry.key} type="button" onClick={() => chooseBrand(entry)}>
                  <BrandPicture brand={entry} /> {entry.name}
                </button>
              ))}
            </div>
            <button type="button" className="simple-pay-cancel" onClick={() => props.onCancel()}>
              취소
            </button>
          </>
        )}
        {step === 'scan' && brand && (
          <>
            <p className="simple-pay-icon" aria-hidden="true">
              📱
            </p>
            <h2>{brand.name} 결제</h2>
            <p>
              손님 폰의 결제 바코드를
              <br />
              바코드 리더기에 스캔해 주세요
            </p>
            {amountText}
            <input ref={readerInput} className="simple-pay-reader" aria-label="바코드 입력" readOnly value="" onBlur={() => !manualOpen && setTimeout(() => readerInput.current?.focus(), 0)} />
            <p className="simple-pay-progress" role="status">
              {progress}
            </p>
            {manualOpen ? (
              <div className="simple-pay-manual">
                <input
                  aria-label="결제번호"
                  placeholder="결제번호 10자리 이상"
                  value={manual}
                  autoFocus
                  onChange={(event) => typeManual(event.target.value)}
                  onKeyDown={(event) => {
                    if (event.key === 'Enter') submitManual();
                  }}
                />
                <p className="simple-pay-masked">{maskedManualCode(manual)}</p>
                {manualError && <p role="alert">{manualError}</p>}
                <div className="payment-keypad">
                  {['1', '2', '3', '4', '5', '6', '7', '8', '9'].map((digit) => (
                    <button key={digit} type="button" onClick={() => typeManual(manual + digit)}>
                      {digit}
                    </button>
                  ))}
                  <button type="button" aria-label="한 자리 지우기" onClick={() => setManual(manual.slice(0, -1))}>
                    ⌫
                  </button>
                  <button type="button" onClick={() => typeManual(manual + '0')}>
                    0
                  </button>
                  <button type="button" onClick={submitManual}>
                    결제
                  </button>
                </div>
                <button type="button" onClick={() => setManualOpen(false)}>
                  스캐너 입력으로 돌아가기
                </button>
              </div>
            ) : (
              <button type="button" onClick={() => setManualOpen(true)}>
                결제번호 직접 입력
              </button>
            )}
            <button type="button" className="simple-pay-cancel" onClick={() => props.onCancel()}>
              취소
            </button>
          </>
        )}
        {step === 'processing' && (
          <div className="simple-pay-processing">
            {brand?.tap ? (
              <>
                <p className="simple-pay-icon" aria-hidden="true">
                  📲
                </p>
                <h2>{brand.name} 결제</h2>
                <p>
                  {brand.name}이 활성화된 폰을
                  <br />
                  카드 단말기에 가까이 대 주세요
                </p>
              </>
            ) : (
              <>
                <div className="simple-pay-spinner" aria-hidden="true" />
                <h2>결제 승인 중...</h2>
                <p>잠시만 기다려 주세요</p>
              </>
            )}
            {amountText}
          </div>
        )}
        {step === 'success' && (
          <div className="simple-pay-success">
            <p className="payment-check">✓</p>
            <h2>결제 완료</h2>
            <p>주문번호 안내가 진행됩니다</p>
          </div>
        )}
        {step === 'error' && (
          <div className="simple-pay-error">
            <p className="simple-pay-icon" aria-hidden="true">
              ✕
            </p>
            <h2>결제 실패</h2>
            <p role="alert">{message}</p>
            {/* An unsettled payment is never tried again from here: the customer may have been charged. */}
            {!blocked && (
              <button type="button" onClick={retry}>
                다시 시도
              </button>
            )}
            <button type="button" className="simple-pay-cancel" onClick={() => props.onCancel()}>
              취소
            </button>
          </div>
        )}
      </div>
    </div>
  );
}

/** The brand's packed picture, or its emoji when it has none or the picture cannot be loaded. */
function BrandPicture({ brand }: { brand: SimplePayBrand }) {
  const [failed, setFailed] = useState(false);
  if (!brand.picture || failed) return <span aria-hidden="true">{brand.icon}</span>;
  return <img className="simple-pay-brand-picture" src={brand.picture} alt="" width={28} height={28} onError={() => setFailed(true)} />;
}
