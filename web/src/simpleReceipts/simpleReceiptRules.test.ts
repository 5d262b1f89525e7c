import { beforeEach, describe, expect, it } from 'vitest';
import {
  HISTORY_KEY,
  buildEntry,
  cleanText,
  digitField,
  readHistory,
  simpleReceiptData,
  storeEntry,
  validateLines,
  type FormLine,
} from './simpleReceiptRules';

const line = (name: string, quantity: string, unitPrice: string): FormLine => ({ id: name, name, quantity, unitPrice });

describe('validating the lines', () => {
  it.each([
    [[], '항목을 한 개 이상 입력해 주세요.'],
    [Array.from({ length: 21 }, () => line('a', '1', '1')), '항목은 최대 20개까지 입력할 수 있습니다.'],
    [[line(' \u0007 ', '1', '100')], '1번째 항목의 항목명을 입력해 주세요.'],
    [[line('a', '1', '100'), line('b', '0', '100')], '2번째 항목의 수량은 1~999 사이로 입력해 주세요.'],
    [[line('a', '1000', '100')], '1번째 항목의 수량은 1~999 사이로 입력해 주세요.'],
    [[line('a', '1', '100000000')], '1번째 항목의 단가는 0~99,999,999원 사이로 입력해 주세요.'],
    [[line('a', '1', '99999999'), line('b', '1', '99999999'), line('c', '1', '99999999')], '합계는 99,999,999원을 넘을 수 없습니다.'],
    [[line('a', '1', '0')], '합계 금액은 0원보다 커야 합니다.'],
  ])('refuses %#', (lines, error) => expect(validateLines(lines)).toEqual({ error }));

  it('accepts a unit price of 0 beside a paid line', () => {
    expect(validateLines([line('아메리카노', '30', '4500'), line('서비스 쿠키', '2', '0')])).toEqual({
      items: [
        { name: '아메리카노', quantity: 30, unitPrice: 4500 },
        { name: '서비스 쿠키', quantity: 2, unitPrice: 0 },
      ],
      total: 135000,
    });
  });

  it('cleans texts and digit fields', () => {
    expect(cleanText('  a\u0000\u0001b \n\t c  ', 100)).toBe('a b c');
    expect(cleanText('가나다라', 2)).toBe('가나');
    expect(cleanText(5, 10)).toBe('');
    expect(digitField('00120')).toBe('120');
    expect(digitField('0')).toBe('0');
    expect(digitField('1,2a3')).toBe('123');
  });
});

describe('history', () => {
  beforeEach(() => localStorage.clear());
  const entry = (n: number, storeId = 'store-1') =>
    buildEntry(
      { id: `id-${n}`, storeId, orderNumber: `간이-${n}`, billNo: String(n), cashierName: '박지호', recipient: '', note: '', paymentMethod: 'cash', items: [{ name: '라떼', quantity: 2, unitPrice: 5000 }] },
      new Date(Date.UTC(2026, 0, 1, 0, 0, n)),
    );

  it('keeps the newest 50 and drops an entry whose total was altered', () => {
    for (let n = 1; n <= 51; n += 1) expect(storeEntry(entry(n))).toBe(true);
    const history = readHistory();
    expect(history).toHaveLength(50);
    expect(history[0]!.id).toBe('id-51');
    expect(history.some((stored) => stored.id === 'id-1')).toBe(false);

    const stored = JSON.parse(localStorage.getItem(HISTORY_KEY)!);
    stored[0].total = 1;
    localStorage.setItem(HISTORY_KEY, JSON.stringify(stored));
    expect(readHistory().some((kept) => kept.id === 'id-51')).toBe(false);
    localStorage.setItem(HISTORY_KEY, '{not json');
    expect(readHistory()).toEqual([]);
  });

  it('prints the receipt record with its detail lines in Korea time', () => {
    const receipt = { ...entry(7), recipient: '금정구청 총무과', note: '행사 음료' };
    const store = { storeName: '', storeAddress: '부산', storePhone: '', storeBizNumber: '123-45-67890', storeOwnerName: '', storeWifiSsid: '', storeWifiPassword: '' };
    expect(simpleReceiptData(receipt, store, '01', new Date('2026-01-01T15:00:00Z'))).toEqual({
      order_number: '간이-7',
      items: [{ name: '라떼', qty: 2, price: 5000, unit_price: 5000, discount: 0 }],
      subtotal: 10000,
      total: 10000,
      discount: 0,
      payment_method: '현금 (간이)',
      receipt_kind: 'simple',
      printed_at: '2026-01-01 09:00:07',
      store_name: 'Mirelund Coffee',
      store_address: '부산',
      store_biz_number: '123-45-67890',
      pos_no: '01',
      bill_no: '7',
      cashier: '박지호',
      payments: [{ label: '현금', amount: 10000 }],
      payment_details: ['단체/고객명: 금정구청 총무과', '메모: 행사 음료', '재출력 일시: 2026-01-02 00:00:00', '※ 결제 승인전표가 아닌 요청용 간이영수증입니다.'],
    });
  });
});
