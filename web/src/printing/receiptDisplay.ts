// How a receipt's items are shown on paper: names in full, hidden or masked,
// options and item prices left out, or the whole receipt as one total line.
import { isPlainObject } from '../rules/values';
import { isMenuNameMode, readReceiptDisplaySettings, type MenuNameMode, type ReceiptDisplaySettings } from './printSettings';

/** What one print may change of the stored settings. */
export interface ReceiptDisplayOverrides {
  menuNameMode?: unknown;
  hideOptions?: boolean;
  hideItemPrices?: boolean;
  totalOnly?: boolean;
}

export const TOTAL_LINE_NAME = '합계 금액';
const HIDDEN_NAME = '상품';
const MASK = '***';
const PARENTHESISED_PREFIX = /^\([^)]*\)\s*/;

/** A menu name as the mode shows it: "(ICE) 아메리카노" masked is "(ICE) 아***". */
export function shownMenuName(name: string, mode: MenuNameMode): string {
  if (mode === 'full') return name;
  if (mode === 'hidden') return HIDDEN_NAME;
  const prefix = PARENTHESISED_PREFIX.exec(name)?.[0] ?? '';
  const rest = name.slice(prefix.length).trim();
  if (!rest) return prefix || MASK;
  return `${prefix}${Array.from(rest)[0]}${MASK}`;
}

/** The overrides of a reprint choice: "totalOnly", true or "hideNames", else none. */
export function receiptDisplayOverrides(choice: unknown): ReceiptDisplayOverrides | undefined {
  if (choice === 'totalOnly') return { totalOnly: true };
  if (choice === true || choice === 'hideNames') return { menuNameMode: 'hidden' };
  return undefined;
}

/**
 * The receipt as it will be printed: the stored settings with the overrides on
 * top. A receipt that is no record, or items that are no list, pass unchanged.
 */
export function applyReceiptDisplay(
  receipt: unknown,
  overrides?: ReceiptDisplayOverrides,
  stored: ReceiptDisplaySettings = readReceiptDisplaySettings(),
): unknown {
  if (!isPlainObject(receipt)) return receipt;
  if (overrides?.totalOnly === true) {
    const subtotal = receipt.subtotal;
    return {
      ...receipt,
      items: [{ name: TOTAL_LINE_NAME, qty: 1, price: subtotal, unit_price: subtotal, discount: 0 }],
      hide_item_prices: false,
    };
  }
  const mode = isMenuNameMode(overrides?.menuNameMode) ? overrides.menuNameMode : stored.menuNameMode;
  const hideOptions = typeof overrides?.hideOptions === 'boolean' ? overrides.hideOptions : stored.hideOptions;
  const hideItemPrices = typeof overrides?.hideItemPrices === 'boolean' ? overrides.hideItemPrices : stored.hideItemPrices;
  if (mode === 'full' && !hideOptions && !hideItemPrices) return receipt;

  const items = Array.isArray(receipt.items)
    ? receipt.items.map((item: unknown) => {
        if (!isPlainObject(item)) return item;
        const shown: Record<string, unknown> = { ...item };
        if (typeof item.name === 'string') shown.name = shownMenuName(item.name, mode);
        else if (mode === 'hidden') shown.name = HIDDEN_NAME;
        if (hideOptions) delete shown.options;
        return shown;
      })
    : receipt.items;
  return { ...receipt, items, ...(hideItemPrices || receipt.hide_item_prices === true ? { hide_item_prices: true } : {}) };
}
