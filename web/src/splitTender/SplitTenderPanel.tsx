// "복합결제": the payment dialog's panel for a sale paid in several parts.
// The session (splitSession.ts) holds the money rules; this panel only shows
// them, takes the amount of the next line and opens the simple-pay dialog for
// a simple-pay line.
import { useRef, useState, useSyncExternalStore } from 'react';
import { openCashDrawer } from '../native/printer';
import { isDesktopShell } from '../native/bridge';
import type { CreateOrderResult } from '../ordering/checkout';
import { formatWon } from '../rules/money';
import { SimplePayDialog } from '../simplePay/SimplePayDialog';
import { splitCashReceipts, splitJournal, splitTerminal } from './splitDeps';
import type { CashReceiptRecord } from '../payment/saleOrder';
import { SplitSession, type SeenApproval, type SplitDeps, type SplitEnd, type SplitPrepaid } from './splitSession';
import './splitTender.css';

export interface SplitTenderHooks {
  total: number;
  clientOrderId: string;
  fingerprint: string;
  createOrder(cardInfo: Record<string, unknown>): Promise<CreateOrderResult>;
  /** A line passed its checks and goes out (the customer display is told). */
  onLineStart(amount: number, label: string): void;
  onEnd(end: SplitEnd): void;
  /** The paired store, or null without a pairing. */
  storeId: string | null;
  /** The check of earlier payment records still runs. */
  recoveryInProgress(): boolean;
  /** The linked customer's store prepaid balance, when there is one. */
  prepaid?: SplitPrepaid | null;
  /** Gives the sale's gift voucher deduction back; true when nothing is left to give back. */
  undoGift?: () => Promise<boolean>;
  /** An approval that never became a line goes to the automatic recovery. */
  noteApproval(approval: SeenApproval): void;
  /** A cash line's receipt was issued, or cancelled: the automatic recovery cancels what is left of them. */
  onReceiptIssued(receipt: CashReceiptRecord): void;
  onReceiptCancelled(receipt: CashReceiptRecord): void;
  /** Overrides for tests. */
  deps?: Partial<SplitDeps>;
}

/** The payment dialog's split tender: `start()` begins it, `panel` shows it while it runs. */
export function useSplitTender(hooks: SplitTenderHooks) {
  const [session, setSession] = useState<SplitSession | null>(null);
  const hooksRef = useRef(hooks);
  hooksRef.current = hooks;

  /**
   * Begins the split sale. `prepare` (the gift voucher's deduction and its cash
   * receipt) runs on the begun session before the panel opens; false ends the
   * split sale there.
   */
  const start = async (prepare?: (session: SplitSession) => Promise<boolean>): Promise<string | null> => {
    const { total, clientOrderId, fingerprint } = hooksRef.current;
    const next = new SplitSession(
      {
        journal: splitJournal,
        terminal: splitTerminal,
        createOrder: (cardInfo) => hooksRef.current.createOrder(cardInfo),
        openDrawer: () => (isDesktopShell() ? openCashDrawer() : Promise.resolve(null)),
        noteApproval: (approval) => hooksRef.current.noteApproval(approval),
        prepaid: hooksRef.current.prepaid ?? null,
        cashReceipts: {
          issue: async (amount, purpose) => {
            const issued = await splitCashReceipts.issue(amount, purpose);
            if (issued.ok) hooksRef.current.onReceiptIssued(issued.receipt);
            return issued;
          },
          cancel: async (receipt) => {
            const cancelled = await splitCashReceipts.cancel(receipt);
            if (cancelled) hooksRef.current.onReceiptCancelled(receipt);
            return cancelled;
          },
        },
        ...(hooksRef.current.undoGift ? { undoGift: hooksRef.current.undoGift } : {}),
        storeId: hooksRef.current.storeId,
        recoveryInProgress: () => hooksRef.current.recoveryInProgress(),
        onLineStart: (amount, label) => hooksRef.current.onLineStart(amount, label),
        ...hooksRef.current.deps,
      },
      { clientOrderId, fingerprint, total },
    );
    const refused = await next.begin();
    if (refused) return refused;
    if (prepare && !(await prepare(next))) {
      await next.abandon();
      return null;
    }
    // The end is told once, however many changes follow it.
    const stop = next.subscribe(() => {
      const ended = next.getView().ended;
      if (!ended) return;
      stop();
      setSession(null);
      hooksRef.current.onEnd(ended);
    });
    setSession(next);
    return null;
  };

  const panel = session ? <SplitTenderPanel session={session} hooks={hooksRef} /> : null;
  /** Cancels the split sale (closing the dialog does the same); answers why not when it cannot yet. */
  const cancel = async (): Promise<string | null> => (session ? session.cancel() : null);
  return { start, cancel, panel, active: session !== null };
}

const QUICK = [
  ['1만원', 10_000],
  ['5천원', 5_000],
  ['1천원', 1_000],
] as const;

function SplitTenderPanel({ session, hooks }: { session: SplitSession; hooks: { current: SplitTenderHooks } }) {
  const view = useSyncExternalStore(session.subscribe, session.getView);
  const [typed, setTyped] = useState('');
  const [notice, setNotice] = useState('');
  const [simplePay, setSimplePay] = useState<{ generation: number; amount: number } | null>(null);
  const [receiptPurpose, setReceiptPurpose] = useState<'00' | '01' | null>(null);
  const typedAmount = typed === '' ? 0 : Number(typed);
  const payable = Math.min(view.remaining, typedAmount > 0 ? typedAmount : view.remaining);
  const disabled = view.busy || view.remaining <= 0;

  const setAmount = (amount: number) => setTyped(String(Math.min(view.remaining, amount)));
  const typeDigits = (digits: string) => {
    const next = `${typed}${digits}`.replace(/^0+/, '');
    setTyped(next === '' ? '' : String(Math.min(view.remaining, Number(next))));
  };
  const line = (pay: (amount: number) => Promise<void>) => {
    setNotice('');
    setTyped('');
    void pay(payable);
  };
  const startSimplePay = () => {
    setNotice('');
    const generation = session.beginSimplePayLine(payable);
    if (generation === null) return;
    hooks.current.onLineStart(payable, '간편결제');
    setTyped('');
    setSimplePay({ generation, amount: payable });
  };
  const cancel = async () => {
    const refused = await session.cancel();
    if (refused) setNotice(refused);
  };
  const callbacks = session.simplePayCallbacks();

  return (
    <div className="split-tender">
      <div className="order-modal-head">
        <button type="button" aria-label="뒤로" onClick={() => void cancel()}>
          ←
        </button>
        <h2>복합결제</h2>
        <button type="button" className="order-modal-x" aria-label="닫기" onClick={() => void cancel()}>
          ✕
        </button>
      </div>
      <dl className="split-totals">
        <div>
          <dt>총 결제금액</dt>
          <dd>{formatWon(view.total)}</dd>
        </div>
        <div>
          <dt>결제완료</dt>
          <dd data-testid="split-paid">{formatWon(view.paid)}</dd>
        </div>
        <div>
          <dt>남은금액</dt>
          <dd data-testid="split-remaining">{formatWon(view.remaining)}</dd>
        </div>
      </dl>
      <div className="split-body">
        <section className="split-amount">
          <h3>이번 결제금액</h3>
          <p className="split-payable">{formatWon(payable)}</p>
          <p>남은 금액 {formatWon(view.remaining)}</p>
          <input
            aria-label="이번 결제금액"
            inputMode="numeric"
            placeholder={`${view.remaining.toLocaleString('ko-KR')} (잔액 전체)`}
            value={typed === '' ? '' : Number(typed).toLocaleString('ko-KR')}
            disabled={disabled}
            onChange={(event) => {
              const digits = event.target.value.replace(/\D/g, '').replace(/^0+/, '');
              setTyped(digits === '' ? '' : String(Math.min(view.remaining, Number(digits))));
            }}
          />
          <div className="payment-quick split-quick">
            <button type="button" disabled={disabled} onClick={() => setTyped('')}>
              잔액 전체
            </button>
            {QUICK.map(([label, amount]) => (
              <button key={label} type="button" disabled={disabled} onClick={() => setAmount(amount)}>
                {label}
              </button>
            ))}
          </div>
          <div className="payment-keypad">
            {['1', '2', '3', '4', '5', '6', '7', '8', '9', '00', '0'].map((digits) => (
              <button key={digits} type="button" disabled={disabled} aria-label={`${digits} 입력`} onClick={() => typeDigits(digits)}>
                {digits}
              </button>
            ))}
            <button type="button" disabled={disabled} aria-label="한 자리 지우기" onClick={() => setTyped(typed.slice(0, -1))}>
              ⌫
            </button>
          </div>
          <button type="button" className="split-cancel" disabled={view.busy} onClick={() => void cancel()}>
            복합결제 취소
          </button>
        </section>
        <section className="split-lines">
          <h3>이번 결제</h3>
          <p className="split-payable">{formatWon(payable)}</p>
          <p className="order-modal-hint">왼쪽 키패드로 금액을 바꿀 수 있습니다.</p>
          {view.lines.length === 0 ? (
            <p>아직 결제된 금액이 없습니다.</p>
          ) : (
            <ol data-testid="split-lines">
              {view.lines.map((paid, index) => (
                <li key={paid.id}>
                  <span>
                    {index + 1}. {paid.label}
                  </span>
                  <span>{formatWon(paid.amount)}</span>
                </li>
              ))}
            </ol>
          )}
          <div className="split-cash-receipt">
            <label>
              <input type="checkbox" checked={receiptPurpose !== null} disabled={disabled} onChange={(event) => setReceiptPurpose(event.target.checked ? '00' : null)} /> 현금 결제분
              현금영수증
            </label>
            <span className="payment-reveal" data-shown={receiptPurpose !== null} inert={receiptPurpose === null}>
              <label>
                <input type="radio" name="split-cash-receipt-purpose" checked={receiptPurpose === '00'} onChange={() => setReceiptPurpose('00')} /> 소득공제
              </label>
              <label>
                <input type="radio" name="split-cash-receipt-purpose" checked={receiptPurpose === '01'} onChange={() => setReceiptPurpose('01')} /> 지출증빙
              </label>
            </span>
          </div>
          {(view.message || notice) && (
            <p className="split-message" role="alert">
              {notice || view.message}
            </p>
          )}
          {view.busy && !simplePay && <p role="status">결제 처리 중… 단말기 안내에 따라 진행해 주세요.</p>}
          <div className="payment-tenders split-tenders">
            <button type="button" disabled={disabled} onClick={() => line((amount) => session.payByCard(amount))}>
              💳 카드 <small>{formatWon(payable)}</small>
            </button>
            <button type="button" disabled={disabled} onClick={() => line((amount) => session.payByCash(amount, receiptPurpose))}>
              💵 현금 <small>{formatWon(payable)}</small>
            </button>
            <button type="button" disabled={disabled} onClick={startSimplePay}>
              📱 간편 <small>{formatWon(payable)}</small>
            </button>
            {view.prepaidUsable !== null && (
              <button
                type="button"
                disabled={disabled || payable > view.prepaidUsable}
                onClick={() => line((amount) => session.payByStorePrepaid(amount))}
              >
                🏦 선입금 <small>{payable > view.prepaidUsable ? `선입금 사용 가능 ${formatWon(view.prepaidUsable)}` : formatWon(payable)}</small>
              </button>
            )}
          </div>
        </section>
      </div>
      <SimplePayDialog
        open={simplePay !== null}
        amount={simplePay?.amount ?? 0}
        productionCompatibility={false}
        dispatchGeneration={simplePay?.generation ?? -1}
        isDispatchSessionActive={session.isCurrent}
        onComplete={(result, generation, amount) => {
          setSimplePay(null);
          void session.acceptSimplePayLine(result, generation, amount);
        }}
        onCancel={() => {
          setSimplePay(null);
          void session.exitSimplePayLine();
        }}
        onBlocked={(message) => {
          setSimplePay(null);
          void session.blockSimplePayLine(message);
        }}
        onBeforeDispatch={callbacks.onBeforeDispatch}
        onDefinitiveFailure={callbacks.onDefinitiveFailure}
        onDispatchSuperseded={callbacks.onDispatchSuperseded}
      />
    </div>
  );
}
