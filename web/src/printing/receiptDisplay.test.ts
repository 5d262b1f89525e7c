import {
  PREPAID_PRINT_SETTINGS_KEY,
  RECEIPT_DISPLAY_SETTINGS_KEY,
  readPrepaidPrintSettings,
  readReceiptDisplaySettings,
  saveReceiptDisplaySettings,
} from './printSettings';
import { applyReceiptDisplay, receiptDisplayOverrides, shownMenuName } from './receiptDisplay';

const FULL = { menuNameMode: 'full', hideOptions: false, hideItemPrices: false } as const;

describe('stored print settings', () => {
  it.each<[string, string | null, object, object]>([
    ['nothing stored', null, FULL, { autoPrintReceipt: true, autoPrintKitchenTicket: true }],
    ['unreadable JSON', '{menu', FULL, { autoPrintReceipt: true, autoPrintKitchenTicket: true }],
    ['JSON null', 'null', FULL, { autoPrintReceipt: true, autoPrintKitchenTicket: true }],
    ['a list', '[false]', FULL, { autoPrintReceipt: true, autoPrintKitchenTicket: true }],
    [
      'values of the wrong kind',
      '{"menuNameMode":"short","hideOptions":"true","hideItemPrices":1,"autoPrintReceipt":0,"autoPrintKitchenTicket":"false"}',
      FULL,
      { autoPrintReceipt: true, autoPrintKitchenTicket: true },
    ],
    [
      'values set',
      '{"menuNameMode":"masked","hideOptions":true,"hideItemPrices":true,"autoPrintReceipt":false,"autoPrintKitchenTicket":false}',
      { menuNameMode: 'masked', hideOptions: true, hideItemPrices: true },
      { autoPrintReceipt: false, autoPrintKitchenTicket: false },
    ],
  ])('%s', (_, stored, display, prepaid) => {
    if (stored !== null) {
      localStorage.setItem(RECEIPT_DISPLAY_SETTINGS_KEY, stored);
      localStorage.setItem(PREPAID_PRINT_SETTINGS_KEY, stored);
    }
    expect(readReceiptDisplaySettings()).toEqual(display);
    expect(readPrepaidPrintSettings()).toEqual(prepaid);
  });

  it('reads back what it saved, and ignores a storage that refuses', () => {
    saveReceiptDisplaySettings({ menuNameMode: 'hidden', hideOptions: true, hideItemPrices: false });
    expect(readReceiptDisplaySettings()).toEqual({ menuNameMode: 'hidden', hideOptions: true, hideItemPrices: false });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => saveReceiptDisplaySettings(FULL)).not.toThrow();
  });
});

describe('menu names on receipts', () => {
  it.each([
    ['(ICE) 아메리카노', 'masked', '(ICE) 아***'],
    ['(HOT)  카페 라떼', 'masked', '(HOT)  카***'],
    ['  바닐라 라떼 ', 'masked', '바***'],
    ['(HOT)', 'masked', '(HOT)'],
    ['   ', 'masked', '***'],
    ['😀 케이크', 'masked', '😀***'],
    ['(ICE) 아메리카노', 'hidden', '상품'],
    ['(ICE) 아메리카노', 'full', '(ICE) 아메리카노'],
  ] as const)('%s shown %s is %s', (name, mode, shown) => {
    expect(shownMenuName(name, mode)).toBe(shown);
  });
});

describe('applyReceiptDisplay', () => {
  const receipt = {
    order_number: '41',
    subtotal: 7500,
    total: 7000,
    items: [
      { name: '(ICE) 아메리카노', qty: 1, price: 3000, unit_price: 3000, discount: 0, options: '샷 추가' },
      { name: '치즈 케이크', qty: 1, price: 4500, unit_price: 4500, discount: 0 },
    ],
  };
  const names = (shown: unknown) => (shown as typeof receipt).items.map((item) => item.name);

  it('leaves the receipt as it is in full mode without options set', () => {
    expect(applyReceiptDisplay(receipt, undefined, FULL)).toBe(receipt);
  });

  it.each<[string, object, object | undefined, string[], boolean, boolean | undefined]>([
    ['stored masked', { ...FULL, menuNameMode: 'masked' }, undefined, ['(ICE) 아***', '치***'], true, undefined],
    ['stored hidden, options hidden', { ...FULL, menuNameMode: 'hidden', hideOptions: true }, undefined, ['상품', '상품'], false, undefined],
    ['override on top of stored', { ...FULL, menuNameMode: 'masked' }, { menuNameMode: 'hidden' }, ['상품', '상품'], true, undefined],
    ['unknown override mode keeps stored', { ...FULL, menuNameMode: 'masked' }, { menuNameMode: 'nope' }, ['(ICE) 아***', '치***'], true, undefined],
    ['hidden prices', FULL, { hideItemPrices: true }, ['(ICE) 아메리카노', '치즈 케이크'], true, true],
    ['override turns stored options back on', { ...FULL, menuNameMode: 'masked', hideOptions: true }, { hideOptions: false }, ['(ICE) 아***', '치***'], true, undefined],
  ])('%s', (_, stored, overrides, shownNames, keepsOptions, hidePrices) => {
    const shown = applyReceiptDisplay(receipt, overrides, stored as typeof FULL) as Record<string, unknown>;
    expect(names(shown)).toEqual(shownNames);
    expect('options' in (shown.items as object[])[0]!).toBe(keepsOptions);
    expect(shown.hide_item_prices).toBe(hidePrices);
    expect(shown.total).toBe(7000);
  });

  it('prints one total line with the subtotal when asked for the total only', () => {
    const shown = applyReceiptDisplay({ ...receipt, hide_item_prices: true }, receiptDisplayOverrides('totalOnly'), {
      menuNameMode: 'masked',
      hideOptions: true,
      hideItemPrices: true,
    });
    expect(shown).toEqual({
      ...receipt,
      items: [{ name: '합계 금액', qty: 1, price: 7500, unit_price: 7500, discount: 0 }],
      hide_item_prices: false,
    });
  });

  it.each<[unknown, object | undefined]>([
    ['totalOnly', { totalOnly: true }],
    [true, { menuNameMode: 'hidden' }],
    ['hideNames', { menuNameMode: 'hidden' }],
    [false, undefined],
    ['full', undefined],
  ])('reprint choice %s gives %o', (choice, overrides) => {
    expect(receiptDisplayOverrides(choice)).toEqual(overrides);
  });

  it.each([null, 'A12', [1], { items: 'none' }, { items: [null, 5, { name: 12, options: 'x' }] }])(
    'passes what it cannot read without failing: %o',
    (odd) => {
      expect(() => applyReceiptDisplay(odd, { menuNameMode: 'hidden', hideOptions: true })).not.toThrow();
    },
  );
});
