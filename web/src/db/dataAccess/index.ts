// The shared data-access package: the page's client and the menu, price and option readers.
export { createBrowserClient, supabaseConfig, type BrowserClientOptions } from './browserClient';
export { fetchMenusWithStoreStatus, effectiveMenuStatus, SALES_CHANNELS } from './menus';
export type { StoreMenu, MenuStatusRow, EffectiveMenuStatus, SalesChannel } from './menus';
export * from './readers';
export * from './options';
export type { ReaderOptions } from './errorRule';
