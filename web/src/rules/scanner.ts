// Scanner input: a barcode scanner types its code as a burst of key presses.
// These pure operations collect, validate and describe such bursts; the
// dialogs keep the buffer, the times and the statistics.

export const SCAN_KEY_GAP_MS = 120;
export const SCAN_IDLE_FINISH_MS = 150;
export const SCAN_DUPLICATE_WINDOW_MS = 400;
export const SCAN_DROP_GAP_MS = 1_000;
export const PAYMENT_BARCODE_MIN_LENGTH = 8;
export const PAYMENT_BARCODE_MAX_LENGTH = 512;
export const PAYMENT_BARCODE_MESSAGE = '결제 바코드를 읽지 못했습니다. 결제 바코드를 다시 스캔해 주세요.';

export interface ScanKey {
  key: string;
  code: string;
  shiftKey: boolean;
  capsLock: boolean;
}

/**
 * The character of a key press whatever keyboard layout is active: a scanner
 * burst typed while a Korean layout is on still gives Latin letters and digits.
 */
export function scanKeyChar({ key, code, shiftKey, capsLock }: ScanKey): string | null {
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return shiftKey !== capsLock ? letter[1]! : letter[1]!.toLowerCase();
  const digit = /^(?:Digit|Numpad)([0-9])$/.exec(code);
  if (digit && !shiftKey) return digit[1]!;
  if (key.length === 1 && key.charCodeAt(0) >= 32 && key.charCodeAt(0) <= 126) return key;
  return null;
}

export function appendScanKey({
  buffer,
  key,
  now,
  lastKeyAt,
  timeoutMs = SCAN_KEY_GAP_MS,
}: {
  buffer: string;
  key: string;
  now: number;
  lastKeyAt: number | null;
  timeoutMs?: number;
}): string {
  return lastKeyAt !== null && now - lastKeyAt <= timeoutMs ? buffer + key : key;
}

export function finishScan({
  buffer,
  minLength = 1,
  validate,
}: {
  buffer: string;
  minLength?: number;
  validate?: (value: string) => boolean;
}): string | null {
  const value = buffer.trim();
  if (value.length < minLength) return null;
  if (validate && !validate(value)) return null;
  return value;
}

export function isDuplicateScan({
  lastProcessedValue,
  nextValue,
  lastProcessedAt,
  now,
  debounceMs = SCAN_DUPLICATE_WINDOW_MS,
}: {
  lastProcessedValue: string | null;
  nextValue: string;
  lastProcessedAt: number | null;
  now: number;
  debounceMs?: number;
}): boolean {
  return (
    lastProcessedValue !== null &&
    lastProcessedValue === nextValue &&
    lastProcessedAt !== null &&
    now - lastProcessedAt < debounceMs
  );
}

export interface ScanStats {
  keys: number;
  firstKeyAt: number;
  lastKeyAt: number;
  dropped: number;
  dropGapMs: number;
  finalized: boolean;
}

/** The statistics after one more key: the same scan when the key follows closely, else a new one. */
export function scanStats(
  previous: ScanStats | null,
  { bufferBefore, now, lastKeyAt, timeoutMs = SCAN_KEY_GAP_MS }: { bufferBefore: string; now: number; lastKeyAt: number | null; timeoutMs?: number },
): ScanStats {
  const unfinished = previous !== null && !previous.finalized;
  const gap = lastKeyAt === null ? Infinity : now - lastKeyAt;
  if (unfinished && gap <= timeoutMs) return { ...previous, keys: previous.keys + 1, lastKeyAt: now };
  const interrupted = unfinished && previous.keys > 0 && bufferBefore.length > 0 && gap <= SCAN_DROP_GAP_MS;
  return {
    keys: 1,
    firstKeyAt: now,
    lastKeyAt: now,
    dropped: interrupted ? bufferBefore.length : 0,
    dropGapMs: interrupted ? gap : 0,
    finalized: false,
  };
}

/** A log summary of how a scan ended; never the scanned value itself. */
export function scanSummary(how: string, stats: ScanStats | null): string {
  if (!stats) return `scan=${how}`;
  const span = Math.max(0, stats.lastKeyAt - stats.firstKeyAt);
  const drop = stats.dropped > 0 ? `,drop${stats.dropped}@${stats.dropGapMs}` : '';
  return `scan=${how},k${stats.keys},t${span}${drop}`;
}

/** None for a valid payment barcode: 8 to 512 characters from "!" to "~" without "^". */
export function paymentBarcodeError(code: string): string | null {
  const valid =
    code.length >= PAYMENT_BARCODE_MIN_LENGTH &&
    code.length <= PAYMENT_BARCODE_MAX_LENGTH &&
    /^[!-~]+$/.test(code) &&
    !code.includes('^');
  return valid ? null : PAYMENT_BARCODE_MESSAGE;
}

const CHARACTER_CLASSES: Array<[string, (codePoint: number) => boolean]> = [
  ['digit', (c) => c >= 0x30 && c <= 0x39],
  ['upper', (c) => c >= 0x41 && c <= 0x5a],
  ['lower', (c) => c >= 0x61 && c <= 0x7a],
  ['symbol', (c) => c >= 0x21 && c <= 0x7e && !/[0-9A-Za-z]/.test(String.fromCodePoint(c))],
  ['space', (c) => c === 0x20],
  ['non_ascii', (c) => c > 0x7f],
  ['control', (c) => c < 0x20 || c === 0x7f],
];

/** The length and character classes of a code, for logs in place of the code. */
export function describeBarcode(code: string): string {
  const codePoints = [...code].map((char) => char.codePointAt(0)!);
  const classes = CHARACTER_CLASSES.filter(([, test]) => codePoints.some(test)).map(([name]) => name);
  return `len=${code.length} chars=${classes.length > 0 ? classes.join(',') : 'none'}`;
}
