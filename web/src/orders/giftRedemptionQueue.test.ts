import {
  addRecordOnlyRedemption,
  noteRecordOnlyAttempt,
  ORDER_CONFLICT,
  QUEUE_CORRUPTED,
  readRecordOnlyRedemptions,
  RECORD_ONLY_QUEUE_KEY,
  removeRecordOnlyRedemption,
} from './giftRedemptionQueue';

const redemption = {
  orderId: 'o-1',
  storeId: 's-1',
  couponNum: '123456789012',
  compCode: 'C1',
  couponType: 'exchange',
  brandAuthCode: 'B1',
  originalAuthCode: 'O1',
  amount: 4500,
  resultCode: '0000',
};

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

it('keeps one record per order, refuses another amount for it, and counts attempts until removed', () => {
  const added = addRecordOnlyRedemption(redemption);
  expect(added).toMatchObject({ id: 'pos:o-1', attempts: 0 });
  expect(addRecordOnlyRedemption(redemption)).toEqual(added);
  expect(() => addRecordOnlyRedemption({ ...redemption, amount: 5000 })).toThrow(ORDER_CONFLICT);
  expect(readRecordOnlyRedemptions()).toHaveLength(1);
  expect(noteRecordOnlyAttempt('pos:o-1', 'TIMEOUT')).toBe(true);
  expect(readRecordOnlyRedemptions()[0]).toMatchObject({ attempts: 1, lastError: 'TIMEOUT' });
  expect(removeRecordOnlyRedemption('pos:o-1')).toBe(true);
  expect(readRecordOnlyRedemptions()).toEqual([]);
});

it.each([['not json'], ['{"a":1}'], [JSON.stringify([{ ...redemption, id: 'pos:o-1', createdAt: 'x', attempts: 0, resultCode: '9999' }])]])(
  'reports a stored value %j as corrupted',
  (stored) => {
    localStorage.setItem(RECORD_ONLY_QUEUE_KEY, stored);
    expect(() => readRecordOnlyRedemptions()).toThrow(QUEUE_CORRUPTED);
  },
);
