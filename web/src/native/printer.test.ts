import * as printer from './printer';
import { installFakeBridge } from '../testkit/fakeBridge';

const noPager = async () => null;
const LAYOUT = {
  title_size: 'double',
  order_type_size: 'double',
  menu_size: 'double_height',
  option_size: 'double',
  order_no_size: 'quad',
  time_size: 'double_height',
  show_separator: true,
} as const;

describe('printer wrappers', () => {
  it.each([
    ['setPrinterConfig', () => printer.setPrinterConfig([{ port: 'COM1', baud_rate: 57600, receipt: true }]), 'set_printer_config', { printers: [{ port: 'COM1', baud_rate: 57600, receipt: true }] }],
    ['setPrinterEnabled', () => printer.setPrinterEnabled(false), 'set_printer_enabled', { enabled: false }],
    ['setPrinterCutMode', () => printer.setPrinterCutMode('COM3', 9600, 'legacy'), 'set_printer_cut_mode', { port: 'COM3', baudRate: 9600, cutMode: 'legacy' }],
    ['openCashDrawer without a pin', () => printer.openCashDrawer(), 'open_cash_drawer', { kickPin: 0 }],
    ['openCashDrawer with pin 1', () => printer.openCashDrawer(1), 'open_cash_drawer', { kickPin: 1 }],
    ['printKitchenTicketNow', () => printer.printKitchenTicketNow({ order_number: 'A12' }), 'print_kitchen_ticket', { data: { order_number: 'A12' } }],
    ['printDailyReport', () => printer.printDailyReport({ business_date: '2025-03-14' }), 'print_daily_report', { data: { business_date: '2025-03-14' } }],
    ['printMonthlyReport', () => printer.printMonthlyReport({ month: '2025-03' }), 'print_monthly_report', { data: { month: '2025-03' } }],
    ['printPrepaidHistory', () => printer.printPrepaidHistory({ start_date: '2025-03-01' }), 'print_prepaid_history', { data: { start_date: '2025-03-01' } }],
    ['printCashReceiptSlip', () => printer.printCashReceiptSlip({ kind: 'approval' }), 'print_cash_receipt_slip', { data: { kind: 'approval' } }],
    ['probePrinter', () => printer.probePrinter('COM3', 9600), 'probe_printer', { port: 'COM3', baudRate: 9600 }],
    ['listPrinterPorts', () => printer.listPrinterPorts(), 'list_serial_ports', {}],
    ['checkPrinter', () => printer.checkPrinter(), 'check_printer', {}],
    ['getKitchenTicketLayout', () => printer.getKitchenTicketLayout(), 'get_kitchen_ticket_layout', {}],
    ['setKitchenTicketLayout', () => printer.setKitchenTicketLayout(LAYOUT), 'set_kitchen_ticket_layout', { layout: LAYOUT }],
    ['printKitchenTicketSample', () => printer.printKitchenTicketSample(), 'print_kitchen_ticket_sample', {}],
  ])('%s sends its fixed keys', async (_, call, command, args) => {
    const bridge = installFakeBridge().answer(command, null);
    await call();
    expect(bridge.calls).toEqual([{ command, args }]);
  });

  it('lets a print failure through unchanged', async () => {
    installFakeBridge().fail('print_kitchen_ticket', 'PRINTER_DISABLED: 프린터 비활성화 POS — 주방 빌지 출력 불가');
    await expect(printer.printKitchenTicketNow({})).rejects.toBe('PRINTER_DISABLED: 프린터 비활성화 POS — 주방 빌지 출력 불가');
  });

  it.each([
    ['inside the shell', () => installFakeBridge().fail('init_printer', 'serial ports unavailable'), 'serial ports unavailable'],
    ['outside the shell', () => undefined, 'NOT_DESKTOP_SHELL'],
  ])('initPrinter and checkPrinter never fail (%s)', async (_, setup, error) => {
    setup();
    const expected = { enabled: true, connected: false, printers: [], error };
    await expect(printer.initPrinter()).resolves.toEqual(expected);
    if (error === 'NOT_DESKTOP_SHELL') await expect(printer.checkPrinter()).resolves.toEqual(expected);
  });
});

describe('printReceiptNow', () => {
  it.each([
    ['empty table_no, pager 7', { table_no: '', pager_number: 7 }, '진동벨 7번'],
    ['table A3, pager 7', { table_no: 'A3', pager_number: 7 }, 'A3 / 진동벨 7번'],
    ['pager 9999', { pager_number: 9999 }, '진동벨 9999번'],
    ['pager 0', { table_no: 'A3', pager_number: 0 }, 'A3'],
    ['pager 10000', { pager_number: 10000 }, undefined],
    ['pager 2.5', { pager_number: 2.5 }, undefined],
  ])('labels the pager in table_no: %s', async (_, record, tableNo) => {
    const bridge = installFakeBridge().answer('print_receipt', '출력 완료 (COM1@57600)');
    await printer.printReceiptNow({ order_number: '12', ...record }, noPager);
    const sent = bridge.callsOf('print_receipt')[0]!.data as Record<string, unknown>;
    expect(sent.table_no).toBe(tableNo);
  });

  it('asks the registry by order id, else order number, and waits for a pending look-up before printing', async () => {
    const bridge = installFakeBridge().answer('print_receipt', 'ok');
    let release!: (value: number) => void;
    const asked: string[] = [];
    const lookup = (key: string) => {
      asked.push(key);
      return new Promise<number | null>((resolve) => (release = resolve));
    };
    const printing = printer.printReceiptNow({ order_id: 'order-1', order_number: '12' }, lookup);
    await Promise.resolve();
    expect(bridge.calls).toEqual([]);
    release(3);
    await printing;
    expect(asked).toEqual(['order-1']);
    expect(bridge.callsOf('print_receipt')[0]!.data).toMatchObject({ table_no: '진동벨 3번' });

    await printer.printReceiptNow({ order_number: '13', pager_number: null }, async (key) => (asked.push(key), null));
    expect(asked).toEqual(['order-1', '13']);
    expect(bridge.callsOf('print_receipt')[1]!.data).toEqual({ order_number: '13', pager_number: null });
  });
});
