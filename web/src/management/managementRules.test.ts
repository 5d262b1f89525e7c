import {
  dayTimesText,
  isStaffPin,
  MANAGEMENT_FUNCTIONS,
  managementRoleLabel,
  mayOpenFunction,
  paymentRatioText,
} from './managementRules';

const openable = (role: string, permissions: string[] = []) =>
  MANAGEMENT_FUNCTIONS.filter((fn) => mayOpenFunction({ role, permissions }, fn)).map((fn) => fn.label);

describe('who may open which function', () => {
  it.each<[string, string[], string[]]>([
    ['cashier', [], ['스탬프 적립 내역', '매장 선결제 내역']],
    ['barista', [], ['스탬프 적립 내역', '매장 선결제 내역']],
    // The refund right opens the refund function, as it opens refunds in the queue and the past orders.
    ['cashier', ['refund'], ['환불 처리', '스탬프 적립 내역', '매장 선결제 내역']],
    ['manager', [], MANAGEMENT_FUNCTIONS.map((fn) => fn.label)],
    ['owner', [], MANAGEMENT_FUNCTIONS.map((fn) => fn.label)],
  ])('%s with rights %j', (role, permissions, labels) => {
    expect(openable(role, permissions)).toEqual(labels);
  });

  it('lets nobody open anything but the open functions without a member', () => {
    expect(MANAGEMENT_FUNCTIONS.filter((fn) => mayOpenFunction(null, fn)).map((fn) => fn.key)).toEqual(['stampHistory', 'prepaidHistory']);
  });

  it('keeps the grid order', () => {
    expect(MANAGEMENT_FUNCTIONS.map((fn) => fn.key)).toEqual([
      'refund', 'salesReport', 'productManage', 'staffManage', 'stampHistory', 'prepaidHistory', 'manualSales', 'settings',
    ]);
  });
});

it.each([
  ['owner', '점주'],
  ['manager', '매니저'],
  ['cashier', '캐셔'],
  ['trainee', 'trainee'],
])('names the role %s "%s"', (role, label) => {
  expect(managementRoleLabel(role)).toBe(label);
});

it.each([
  [null, null, ''],
  ['2025-03-14T00:05:00Z', null, '시작: 09:05'],
  ['2025-03-14T00:05:00Z', '2025-03-14T12:30:00Z', '시작: 09:05 / 마감: 21:30'],
  [null, '2025-03-14T12:30:00Z', ' / 마감: 21:30'],
  ['not a time', null, ''],
])('writes the day times %s / %s in Korea time', (opened, closed, text) => {
  expect(dayTimesText(opened, closed)).toBe(text);
});

it.each([
  [0, 0, 0, '0% / 0%'],
  [10_000, 6_000, 4_000, '60% / 40%'],
  [3_000, 1_000, 2_000, '33% / 67%'],
  [10_000, 0, 5_000, '0% / 50%'],
])('shows the payment ratio of %i sales (cash %i, card %i) as %s', (total, cash, card, text) => {
  expect(paymentRatioText(total, cash, card)).toBe(text);
});

it.each([
  ['1234', true],
  ['0000', true],
  ['123', false],
  ['12345', false],
  ['12a4', false],
  ['', false],
  [' 123', false],
])('takes "%s" as a staff PIN: %s', (pin, ok) => {
  expect(isStaffPin(pin)).toBe(ok);
});
