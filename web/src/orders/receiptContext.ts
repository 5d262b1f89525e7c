// The store and cashier a receipt names, and the receipt fields made from
// them: every receipt road (sale, reprint, refund) prints the same header.
import type { StoreProfile } from '../auth/storeProfile';
import { nextBillNo, posTerminalNo } from '../rules/receiptNumbers';

export type ReceiptContext = Omit<StoreProfile, 'storeId'> & { cashier: string };

/** The receipt context of the logged-in store (its profile's fields only) and the cashier's name. */
export const receiptContextOf = (store: Omit<StoreProfile, 'storeId'>, cashier: string): ReceiptContext => ({
  storeName: store.storeName,
  storeAddress: store.storeAddress,
  storePhone: store.storePhone,
  storeBizNumber: store.storeBizNumber,
  storeOwnerName: store.storeOwnerName,
  storeWifiSsid: store.storeWifiSsid,
  storeWifiPassword: store.storeWifiPassword,
  cashier,
});

/** The store, POS, bill and cashier fields of a receipt; empty store details are left out. */
export function receiptStoreFields(context: ReceiptContext): Record<string, unknown> {
  const optional = (field: string, value: string) => (value ? { [field]: value } : {});
  return {
    store_name: context.storeName || 'Mirelund Coffee',
    ...optional('store_address', context.storeAddress),
    ...optional('store_phone', context.storePhone),
    ...optional('store_biz_number', context.storeBizNumber),
    ...optional('store_owner', context.storeOwnerName),
    ...optional('store_wifi_ssid', context.storeWifiSsid),
    ...optional('store_wifi_password', context.storeWifiPassword),
    pos_no: posTerminalNo(),
    bill_no: nextBillNo(),
    cashier: context.cashier,
  };
}
