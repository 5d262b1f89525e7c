// Wrappers of the printer commands. Failures pass through as the native error
// string, except where a wrapper says otherwise.
import { invokeNative } from './bridge';
import { isPlainObject } from '../rules/values';
import { failureText } from './failureCodes';
import { reportDrawerFailure } from '../printing/receiptFailures';
import type { KitchenTicketLayout, PrintRecord, PrinterEntry, PrinterStatus } from './types';

/** A status call never fails: a failure reads as "enabled, nothing connected". */
async function printerStatus(command: string): Promise<PrinterStatus> {
  try {
    return await invokeNative<PrinterStatus>(command);
  } catch (failure) {
    return { enabled: true, connected: false, printers: [], error: failureText(failure) };
  }
}

export const initPrinter = () => printerStatus('init_printer');
export const checkPrinter = () => printerStatus('check_printer');

export const setPrinterConfig = (printers: PrinterEntry[]) =>
  invokeNative<PrinterStatus>('set_printer_config', { printers });
export const setPrinterEnabled = (enabled: boolean) =>
  invokeNative<PrinterStatus>('set_printer_enabled', { enabled });
export const setPrinterCutMode = (port: string, baudRate: number, cutMode: string) =>
  invokeNative<PrinterStatus>('set_printer_cut_mode', { port, baudRate, cutMode });
/** Opens the drawer; a drawer that did not open is also said on screen (the caller still sees the failure). */
export const openCashDrawer = (kickPin = 0) =>
  invokeNative<string>('open_cash_drawer', { kickPin }).catch((failure: unknown) => {
    reportDrawerFailure(failure);
    throw failure;
  });
export const printKitchenTicketNow = (data: PrintRecord) =>
  invokeNative<string>('print_kitchen_ticket', { data });
export const printDailyReport = (data: PrintRecord) => invokeNative<string>('print_daily_report', { data });
export const printMonthlyReport = (data: PrintRecord) => invokeNative<string>('print_monthly_report', { data });
export const printPrepaidHistory = (data: PrintRecord) =>
  invokeNative<string>('print_prepaid_history', { data });
export const printCashReceiptSlip = (data: PrintRecord) =>
  invokeNative<string>('print_cash_receipt_slip', { data });
export const probePrinter = (port: string, baudRate: number) =>
  invokeNative<string>('probe_printer', { port, baudRate });
export const listPrinterPorts = () => invokeNative<string[]>('list_serial_ports');
export const getKitchenTicketLayout = () => invokeNative<KitchenTicketLayout>('get_kitchen_ticket_layout');
export const setKitchenTicketLayout = (layout: KitchenTicketLayout) =>
  invokeNative<KitchenTicketLayout>('set_kitchen_ticket_layout', { layout });
export const printKitchenTicketSample = () => invokeNative<string>('print_kitchen_ticket_sample');

/** The pager number registry's look-up: waits for a pending save of the key first. */
export type PagerNumberLookup = (key: string) => Promise<number | null>;

function pagerLabel(pagerNumber: unknown): string | null {
  return typeof pagerNumber === 'number' && Number.isInteger(pagerNumber) && pagerNumber >= 1 && pagerNumber <= 9999
    ? `진동벨 ${pagerNumber}번`
    : null;
}

function textOf(value: unknown): string {
  return value === undefined || value === null ? '' : String(value);
}

/**
 * Prints a receipt with the order's pager label added to `table_no`. Without a
 * `pager_number` in the record, the registry is asked by `order_id` (else
 * `order_number`). Only the print queue calls this.
 */
export async function printReceiptNow(data: PrintRecord, lookupPagerNumber: PagerNumberLookup): Promise<string> {
  // A record that is no object goes as it is: the native side answers its reading error.
  if (!isPlainObject(data)) return invokeNative<string>('print_receipt', { data });
  let pagerNumber = data.pager_number;
  if (pagerNumber === undefined || pagerNumber === null) {
    const key = textOf(data.order_id) || textOf(data.order_number);
    pagerNumber = key ? await lookupPagerNumber(key) : null;
  }
  const label = pagerLabel(pagerNumber);
  let record = data;
  if (label) {
    const tableNo = textOf(data.table_no);
    record = { ...data, table_no: tableNo ? `${tableNo} / ${label}` : label };
  }
  return invokeNative<string>('print_receipt', { data: record });
}
