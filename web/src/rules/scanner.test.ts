import {
  appendScanKey,
  describeBarcode,
  finishScan,
  isDuplicateScan,
  paymentBarcodeError,
  PAYMENT_BARCODE_MESSAGE,
  scanKeyChar,
  scanStats,
  scanSummary,
} from './scanner';

describe('scanner keys', () => {
  it.each([
    [{ key: 'ㅁ', code: 'KeyA', shiftKey: false, capsLock: false }, 'a'],
    [{ key: 'ㅁ', code: 'KeyA', shiftKey: true, capsLock: false }, 'A'],
    [{ key: 'a', code: 'KeyA', shiftKey: false, capsLock: true }, 'A'],
    [{ key: 'a', code: 'KeyA', shiftKey: true, capsLock: true }, 'a'],
    [{ key: '7', code: 'Digit7', shiftKey: false, capsLock: false }, '7'],
    [{ key: '3', code: 'Numpad3', shiftKey: false, capsLock: false }, '3'],
    [{ key: '&', code: 'Digit7', shiftKey: true, capsLock: false }, '&'],
    [{ key: '-', code: 'Minus', shiftKey: false, capsLock: false }, '-'],
    [{ key: 'Enter', code: 'Enter', shiftKey: false, capsLock: false }, null],
    [{ key: 'ㅎ', code: 'Unidentified', shiftKey: false, capsLock: false }, null],
  ])('%j types %j', (press, expected) => {
    expect(scanKeyChar(press)).toBe(expected);
  });

  it('joins keys within the gap into one scan and starts a new one after it', () => {
    expect(appendScanKey({ buffer: 'AB', key: 'C', now: 1120, lastKeyAt: 1000 })).toBe('ABC');
    expect(appendScanKey({ buffer: 'AB', key: 'C', now: 1121, lastKeyAt: 1000 })).toBe('C');
    expect(appendScanKey({ buffer: 'AB', key: 'C', now: 1000, lastKeyAt: null })).toBe('C');
  });

  it('finishes a scan trimmed, refusing short or invalid values', () => {
    expect(finishScan({ buffer: ' 12345678 ' })).toBe('12345678');
    expect(finishScan({ buffer: '   ' })).toBeNull();
    expect(finishScan({ buffer: 'abc', minLength: 4 })).toBeNull();
    expect(finishScan({ buffer: 'abc^def1', validate: (value) => paymentBarcodeError(value) === null })).toBeNull();
  });

  it('ignores the same value again within 400 ms', () => {
    expect(isDuplicateScan({ lastProcessedValue: 'X', nextValue: 'X', lastProcessedAt: 1000, now: 1399 })).toBe(true);
    expect(isDuplicateScan({ lastProcessedValue: 'X', nextValue: 'X', lastProcessedAt: 1000, now: 1400 })).toBe(false);
    expect(isDuplicateScan({ lastProcessedValue: 'Y', nextValue: 'X', lastProcessedAt: 1000, now: 1001 })).toBe(false);
    expect(isDuplicateScan({ lastProcessedValue: null, nextValue: 'X', lastProcessedAt: null, now: 1001 })).toBe(false);
  });

  it('counts keys of one scan and notes keys dropped by an interrupted one', () => {
    const first = scanStats(null, { bufferBefore: '', now: 1000, lastKeyAt: null });
    const second = scanStats(first, { bufferBefore: 'A', now: 1050, lastKeyAt: 1000 });
    expect(second).toMatchObject({ keys: 2, firstKeyAt: 1000, lastKeyAt: 1050, dropped: 0 });
    const restarted = scanStats(second, { bufferBefore: 'AB', now: 1600, lastKeyAt: 1050 });
    expect(restarted).toEqual({ keys: 1, firstKeyAt: 1600, lastKeyAt: 1600, dropped: 2, dropGapMs: 550, finalized: false });
    expect(scanStats(second, { bufferBefore: 'AB', now: 2100, lastKeyAt: 1050 }).dropped).toBe(0);
    expect(scanStats({ ...second, finalized: true }, { bufferBefore: 'AB', now: 1600, lastKeyAt: 1050 }).dropped).toBe(0);
    expect(scanSummary('enter', second)).toBe('scan=enter,k2,t50');
    expect(scanSummary('idle', restarted)).toBe('scan=idle,k1,t0,drop2@550');
    expect(scanSummary('manual', null)).toBe('scan=manual');
  });
});

describe('payment barcodes', () => {
  it.each([
    ['1234567', false],
    ['12345678', true],
    ['1234^5678', false],
    ['1234 5678', false],
    ['12345678가', false],
    ['!'.repeat(512), true],
    ['a'.repeat(513), false],
  ])('%s valid: %s', (code, valid) => {
    expect(paymentBarcodeError(code)).toBe(valid ? null : PAYMENT_BARCODE_MESSAGE);
  });

  it.each([
    ['Ab1-', 'len=4 chars=digit,upper,lower,symbol'],
    ['가 \u0007', 'len=3 chars=space,non_ascii,control'],
    ['', 'len=0 chars=none'],
  ])('describes %j without showing it', (code, description) => {
    expect(describeBarcode(code)).toBe(description);
  });
});
