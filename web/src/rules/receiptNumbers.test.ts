import { nextBillNo, posTerminalNo } from './receiptNumbers';

describe('receipt numbers', () => {
  it.each([
    [null, '01'],
    ['3', '03'],
    [' 7 ', '07'],
    ['0', '01'],
    ['-2', '01'],
    ['abc', '01'],
    ['123', '12'],
  ])('pos_terminal_no %j gives %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem('pos_terminal_no', stored);
    expect(posTerminalNo()).toBe(expected);
  });

  it('numbers bills per Korean day and restarts after midnight in Korea', () => {
    const evening = new Date('2025-03-14T23:59:00+09:00');
    const nextMorning = new Date('2025-03-15T00:00:01+09:00');
    expect(nextBillNo(evening)).toBe('000001');
    expect(nextBillNo(evening)).toBe('000002');
    expect(localStorage.getItem('pos_bill_date')).toBe('2025-03-14');
    expect(nextBillNo(nextMorning)).toBe('000001');
    expect(localStorage.getItem('pos_bill_date')).toBe('2025-03-15');
    expect(localStorage.getItem('pos_bill_seq')).toBe('1');
  });

  it('continues a sequence stored earlier the same day', () => {
    localStorage.setItem('pos_bill_date', '2025-03-14');
    localStorage.setItem('pos_bill_seq', '41');
    expect(nextBillNo(new Date('2025-03-14T12:00:00+09:00'))).toBe('000042');
  });
});
