// The print settings this POS keeps in the web view's local storage: how
// receipts show their items, and whether prepaid purchases print on their own.
// An unreadable or missing entry reads as the defaults; a storage failure is
// ignored.
import { readLocal, writeLocal } from '../browser/storage';
import { isPlainObject } from '../rules/values';

export const RECEIPT_DISPLAY_SETTINGS_KEY = 'pos_receipt_display_settings';
export const PREPAID_PRINT_SETTINGS_KEY = 'pos_prepaid_print_settings';

export type MenuNameMode = 'full' | 'hidden' | 'masked';

export interface ReceiptDisplaySettings {
  menuNameMode: MenuNameMode;
  hideOptions: boolean;
  hideItemPrices: boolean;
}

export interface PrepaidPrintSettings {
  autoPrintReceipt: boolean;
  autoPrintKitchenTicket: boolean;
}

/** True for the three menu name modes a receipt knows. */
export function isMenuNameMode(value: unknown): value is MenuNameMode {
  return value === 'full' || value === 'hidden' || value === 'masked';
}

/** The stored JSON object, or an empty one when it is missing or unreadable. */
function readStoredObject(key: string): Record<string, unknown> {
  const text = readLocal(key);
  if (text === null) return {};
  try {
    const value: unknown = JSON.parse(text);
    return isPlainObject(value) ? value : {};
  } catch {
    return {};
  }
}

/** Names in full with options and prices unless stored otherwise; an unknown mode reads as "full". */
export function readReceiptDisplaySettings(): ReceiptDisplaySettings {
  const stored = readStoredObject(RECEIPT_DISPLAY_SETTINGS_KEY);
  return {
    menuNameMode: isMenuNameMode(stored.menuNameMode) ? stored.menuNameMode : 'full',
    hideOptions: stored.hideOptions === true,
    hideItemPrices: stored.hideItemPrices === true,
  };
}

export function saveReceiptDisplaySettings(settings: ReceiptDisplaySettings): void {
  writeLocal(RECEIPT_DISPLAY_SETTINGS_KEY, JSON.stringify(settings));
}

/** Both on unless stored as exactly false. */
export function readPrepaidPrintSettings(): PrepaidPrintSettings {
  const stored = readStoredObject(PREPAID_PRINT_SETTINGS_KEY);
  return {
    autoPrintReceipt: stored.autoPrintReceipt !== false,
    autoPrintKitchenTicket: stored.autoPrintKitchenTicket !== false,
  };
}

export function savePrepaidPrintSettings(settings: PrepaidPrintSettings): void {
  writeLocal(PREPAID_PRINT_SETTINGS_KEY, JSON.stringify(settings));
}
