// A receipt that did not come out, or a cash drawer that did not open, is said
// on the screen, whichever screen asked for it: the sale's payment dialog has
// closed by the time the printer answers, and a cashier who hands over no
// receipt, or finds the drawer shut, must know why. The native side's texts
// name ports, baud rates and cool-downs; the cashier reads what happened and
// what to check. The last failures stay until they are closed.
import { useSyncExternalStore } from 'react';
import { failureText } from '../native/failureCodes';

export interface ReceiptFailure {
  id: number;
  /** The receipt's line, when a receipt did not print. */
  receipt: string | null;
  /** The drawer's line, when the drawer did not open. */
  drawer: string | null;
  /** Both lines, as the banner reads them. */
  text: string;
}

let current: ReceiptFailure | null = null;
let nextId = 1;
const listeners = new Set<() => void>();

// The native side's own sentences that already tell the cashier what to do.
const SETTINGS_SENTENCES = [
  '설정된 프린터가 없습니다. 프린터 설정을 확인하세요.',
  '영수증 출력 대상 프린터가 지정되지 않았습니다. 프린터 설정에서 출력할 프린터를 체크하세요.',
];
const CHECK_PRINTER = '프린터 전원·케이블·용지를 확인해 주세요.';

/** What went wrong at the receipt printer, in the cashier's words. */
export function printerFailureReason(reason: unknown): string {
  const text = failureText(reason);
  const sentence = SETTINGS_SENTENCES.find((candidate) => text.includes(candidate));
  if (sentence) return sentence;
  if (text.includes('일시 제외')) return `프린터가 바로 전 출력에 실패해 이번 출력을 건너뛰었습니다. ${CHECK_PRINTER}`;
  if (text.includes('제한시간 초과') || text.includes('TIMEOUT')) return `프린터가 응답하지 않았습니다. ${CHECK_PRINTER}`;
  return CHECK_PRINTER;
}

/** What the cashier reads for a receipt that did not print. */
export function receiptFailureText(reason: unknown): string {
  return `영수증이 출력되지 않았습니다. ${printerFailureReason(reason)}`;
}

/** What the cashier reads for a cash drawer that did not open. */
export function drawerFailureText(reason: unknown): string {
  return `금전함이 열리지 않았습니다. ${printerFailureReason(reason)}`;
}

function show(change: Partial<Pick<ReceiptFailure, 'receipt' | 'drawer'>>): void {
  const receipt = 'receipt' in change ? (change.receipt ?? null) : (current?.receipt ?? null);
  const drawer = 'drawer' in change ? (change.drawer ?? null) : (current?.drawer ?? null);
  current = { id: nextId++, receipt, drawer, text: [receipt, drawer].filter(Boolean).join(' ') };
  for (const listener of listeners) listener();
}

export function reportReceiptFailure(reason: unknown): void {
  show({ receipt: receiptFailureText(reason) });
}

export function reportDrawerFailure(reason: unknown): void {
  show({ drawer: drawerFailureText(reason) });
}

export function dismissReceiptFailure(): void {
  current = null;
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The failures on screen now, or null. */
export function currentReceiptFailure(): ReceiptFailure | null {
  return current;
}

export function useReceiptFailure(): ReceiptFailure | null {
  return useSyncExternalStore(subscribe, currentReceiptFailure);
}
