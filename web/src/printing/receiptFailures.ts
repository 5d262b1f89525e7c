// A receipt that did not come out is said on the screen, whichever screen
// asked for it: the sale's payment dialog has closed by the time the printer
// answers, and a cashier who hands over no receipt must know why. The last
// failure stays until it is closed.
import { useSyncExternalStore } from 'react';
import { failureText } from '../native/failureCodes';

export interface ReceiptFailure {
  id: number;
  text: string;
}

let current: ReceiptFailure | null = null;
let nextId = 1;
const listeners = new Set<() => void>();

/** What the cashier reads for the printer's last failure text. */
export function receiptFailureText(reason: unknown): string {
  const text = failureText(reason).trim();
  return text ? `영수증이 출력되지 않았습니다. ${text}` : '영수증이 출력되지 않았습니다.';
}

export function reportReceiptFailure(reason: unknown): void {
  current = { id: nextId++, text: receiptFailureText(reason) };
  for (const listener of listeners) listener();
}

export function dismissReceiptFailure(): void {
  current = null;
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The failure on screen now, or null. */
export function currentReceiptFailure(): ReceiptFailure | null {
  return current;
}

export function useReceiptFailure(): ReceiptFailure | null {
  return useSyncExternalStore(subscribe, currentReceiptFailure);
}
