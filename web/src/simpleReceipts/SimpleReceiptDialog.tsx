// "🧾 간이영수증 발행": compose a print-only receipt, print it through the
// receipt queue, and print one of this POS's recent ones again.
import { useMemo, useRef, useState } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { isDesktopShell } from '../native/bridge';
import { enqueueReceipt } from '../printing/printQueue';
import { formatWon } from '../rules/money';
import { nextBillNo, posTerminalNo } from '../rules/receiptNumbers';
import {
  MAX_LINES,
  PAYMENT_METHODS,
  buildEntry,
  digitField,
  lineAmount,
  methodLabel,
  readHistory,
  simpleReceiptData,
  storeEntry,
  validateLines,
  type FormLine,
  type PaymentMethod,
  type SimpleReceiptEntry,
} from './simpleReceiptRules';
import '../cashReceipts/cashReceipts.css';

const FULL_DISPLAY = { menuNameMode: 'full', hideOptions: false, hideItemPrices: false };

let draftCounter = 0;
const emptyLine = (): FormLine => ({ id: `simple-draft-${Date.now()}-${++draftCounter}`, name: '', quantity: '1', unitPrice: '' });

const shownTime = (iso: string) =>
  new Date(iso).toLocaleString('ko-KR', { timeZone: 'Asia/Seoul', month: 'numeric', day: 'numeric', hour: '2-digit', minute: '2-digit' });

export function SimpleReceiptDialog({ onClose }: { onClose(): void }) {
  const auth = useAuth();
  const [lines, setLines] = useState<FormLine[]>(() => [emptyLine()]);
  const [recipient, setRecipient] = useState('');
  const [note, setNote] = useState('');
  const [method, setMethod] = useState<PaymentMethod>('card');
  const [printing, setPrinting] = useState(false);
  const [reprintId, setReprintId] = useState<string | null>(null);
  const [message, setMessage] = useState<{ type: 'success' | 'error'; text: string } | null>(null);
  const [history, setHistory] = useState<SimpleReceiptEntry[]>(readHistory);
  const busy = useRef(false);

  const validated = useMemo(() => validateLines(lines), [lines]);
  const total = 'error' in validated ? lines.reduce((sum, line) => sum + lineAmount(line), 0) : validated.total;
  const shownHistory = history.filter((entry) => entry.storeId === auth.storeId);

  const changeLine = (id: string, change: Partial<FormLine>) =>
    setLines((current) => current.map((line) => (line.id === id ? { ...line, ...change } : line)));
  const removeLine = (id: string) =>
    setLines((current) => {
      const rest = current.filter((line) => line.id !== id);
      return rest.length > 0 ? rest : [emptyLine()];
    });

  const print = async () => {
    if (busy.current) return;
    setMessage(null);
    if (!isDesktopShell()) return setMessage({ type: 'error', text: 'POS 앱에서만 간이영수증을 출력할 수 있습니다.' });
    if (!auth.storeId) return setMessage({ type: 'error', text: '연결된 매장 정보를 확인할 수 없습니다.' });
    if ('error' in validated) return setMessage({ type: 'error', text: validated.error });
    busy.current = true;
    setPrinting(true);
    try {
      const billNo = nextBillNo();
      const entry = buildEntry({
        storeId: auth.storeId,
        orderNumber: `간이-${billNo}`,
        billNo,
        cashierName: auth.staff?.name ?? '',
        recipient,
        note,
        paymentMethod: method,
        items: validated.items,
      });
      const printed = await enqueueReceipt(simpleReceiptData(entry, auth, posTerminalNo()), { displayOverrides: FULL_DISPLAY });
      if (!printed) {
        setMessage({ type: 'error', text: '간이영수증 출력에 실패했습니다. 프린터 상태를 확인해 주세요.' });
        return;
      }
      const stored = storeEntry(entry);
      setHistory(readHistory());
      setLines([emptyLine()]);
      setRecipient('');
      setNote('');
      setMessage(
        stored
          ? { type: 'success', text: `${formatWon(entry.total)} 간이영수증을 출력했습니다.` }
          : { type: 'error', text: '간이영수증은 출력됐지만 이 단말의 발행 이력을 저장하지 못했습니다.' },
      );
    } catch (error) {
      setMessage({ type: 'error', text: error instanceof Error && error.message ? error.message : '간이영수증 출력 중 오류가 발생했습니다.' });
    } finally {
      busy.current = false;
      setPrinting(false);
    }
  };

  const reprint = async (entry: SimpleReceiptEntry) => {
    if (busy.current) return;
    setMessage(null);
    if (!isDesktopShell()) return setMessage({ type: 'error', text: 'POS 앱에서만 간이영수증을 재출력할 수 있습니다.' });
    busy.current = true;
    setReprintId(entry.id);
    try {
      const printed = await enqueueReceipt(simpleReceiptData(entry, auth, posTerminalNo(), new Date()), { displayOverrides: FULL_DISPLAY });
      setMessage(
        printed
          ? { type: 'success', text: `${entry.orderNumber}을 재출력했습니다.` }
          : { type: 'error', text: '간이영수증 재출력에 실패했습니다.' },
      );
    } catch (error) {
      setMessage({ type: 'error', text: error instanceof Error && error.message ? error.message : '간이영수증 재출력 중 오류가 발생했습니다.' });
    } finally {
      busy.current = false;
      setReprintId(null);
    }
  };

  const working = printing || reprintId !== null;

  return (
    <div className="order-modal-backdrop" role="presentation" onClick={() => !printing && onClose()}>
      <div className="order-modal simple-receipt-dialog" role="dialog" aria-label="간이영수증 발행" onClick={(event) => event.stopPropagation()}>
        <div className="order-modal-head">
          <div>
            <h2>🧾 간이영수증 발행</h2>
            <p className="order-modal-hint">출력 전용 · POS 매출에 별도 합산되지 않음</p>
          </div>
          <button type="button" className="order-modal-x" aria-label="닫기" disabled={printing} onClick={onClose}>
            ✕
          </button>
        </div>
        <div className="simple-receipt-body">
          <div className="simple-receipt-form">
            <p className="cash-receipt-notice">단체주문 등 고객 요청용 영수증입니다. 실제 결제 승인번호나 카드정보는 포함되지 않습니다.</p>
            <label className="cash-receipt-field">
              단체/고객명
              <input value={recipient} maxLength={60} placeholder="예: 금정구청 총무과" onChange={(event) => setRecipient(event.target.value)} />
            </label>
            <fieldset className="cash-receipt-choice">
              <legend>결제수단</legend>
              {PAYMENT_METHODS.map(([key, label]) => (
                <button key={key} type="button" aria-pressed={method === key} onClick={() => setMethod(key)}>
                  {label}
                </button>
              ))}
            </fieldset>
            <table className="simple-receipt-lines">
              <thead>
                <tr>
                  <th>항목명</th>
                  <th>수량</th>
                  <th>단가</th>
                  <th>금액</th>
                  <th aria-label="삭제" />
                </tr>
              </thead>
              <tbody>
                {lines.map((line, index) => (
                  <tr key={line.id}>
                    <td>
                      <input
                        value={line.name}
                        maxLength={50}
                        placeholder={`항목 ${index + 1}`}
                        onChange={(event) => changeLine(line.id, { name: event.target.value })}
                      />
                    </td>
                    <td>
                      <input
                        inputMode="numeric"
                        aria-label={`수량 ${index + 1}`}
                        value={line.quantity}
                        onChange={(event) => changeLine(line.id, { quantity: digitField(event.target.value) })}
                      />
                    </td>
                    <td>
                      <input
                        inputMode="numeric"
                        aria-label={`단가 ${index + 1}`}
                        value={line.unitPrice ? Number(line.unitPrice).toLocaleString('en-US') : ''}
                        onChange={(event) => changeLine(line.id, { unitPrice: digitField(event.target.value) })}
                      />
                    </td>
                    <td className="simple-receipt-amount">{lineAmount(line).toLocaleString('en-US')}</td>
                    <td>
                      <button type="button" aria-label={`항목 ${index + 1} 삭제`} onClick={() => removeLine(line.id)}>
                        ✕
                      </button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
            <button type="button" disabled={lines.length >= MAX_LINES} onClick={() => setLines((current) => [...current, emptyLine()])}>
              ＋ 항목 추가 ({lines.length}/{MAX_LINES})
            </button>
            <label className="cash-receipt-field">
              메모
              <input value={note} maxLength={100} placeholder="예: 행사 음료 30잔" onChange={(event) => setNote(event.target.value)} />
            </label>
            <p className="simple-receipt-total">
              <span>합계</span>
              <strong>{formatWon(total)}</strong>
            </p>
            {message && (
              <p className={`cash-receipt-message ${message.type}`} role={message.type === 'error' ? 'alert' : 'status'}>
                {message.text}
              </p>
            )}
            <button type="button" className="primary simple-receipt-print" disabled={working} onClick={() => void print()}>
              {printing ? '출력 중...' : '간이영수증 출력'}
            </button>
          </div>
          <aside className="simple-receipt-history">
            <h3>이 단말 최근 발행 내역</h3>
            <p className="order-modal-hint">매장별 최근 50건 · 매출 원장과 별도 보관</p>
            {shownHistory.length === 0 ? (
              <p className="order-modal-hint">발행 내역이 없습니다.</p>
            ) : (
              <ul className="cash-receipt-history">
                {shownHistory.map((entry) => (
                  <li key={entry.id}>
                    <div>
                      <strong>{formatWon(entry.total)}</strong> <span className="order-modal-hint">{shownTime(entry.issuedAt)}</span>
                      <p className="order-modal-hint">
                        {entry.orderNumber} · {methodLabel(entry.paymentMethod)}
                      </p>
                      {entry.recipient && <p className="order-modal-hint">{entry.recipient}</p>}
                      <p className="order-modal-hint">{entry.items.map((item) => `${item.name} ${item.quantity}개`).join(' · ')}</p>
                    </div>
                    <button type="button" disabled={working} onClick={() => void reprint(entry)}>
                      {reprintId === entry.id ? '재출력 중...' : '재출력'}
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </aside>
        </div>
      </div>
    </div>
  );
}
