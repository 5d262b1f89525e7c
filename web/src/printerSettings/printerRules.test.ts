import { describe, expect, it } from 'vitest';
import type { PrinterPortStatus, PrinterStatus } from '../native/types';
import { probeCombinations, searchSavedText, showsKitchenTargets, targetChange, targetsSavedText, toggleSelection } from './printerRules';

const printer = (port: string, baud: number, extra: Partial<PrinterPortStatus> = {}): PrinterPortStatus => ({
  port,
  baud_rate: baud,
  connected: true,
  receipt: false,
  cut_mode: 'modern',
  kitchen: true,
  ...extra,
});
const status = (...printers: PrinterPortStatus[]): PrinterStatus => ({ enabled: true, connected: true, printers, error: null });

describe('printer search', () => {
  it('probes every listed port by its first word at the five speeds in order', () => {
    const combos = probeCombinations(['COM3 (USB VID:0416 PID:5011)', 'COM1', '  ']);
    expect(combos.map((c) => `${c.port}@${c.baudRate}`)).toEqual([
      'COM3@9600', 'COM3@19200', 'COM3@38400', 'COM3@57600', 'COM3@115200',
      'COM1@9600', 'COM1@19200', 'COM1@38400', 'COM1@57600', 'COM1@115200',
    ]);
    expect(combos.every((c) => c.status === 'pending')).toBe(true);
  });

  it.each([
    ['selects a new port', [], ['COM1', 9600], [['COM1', 9600]]],
    ['replaces the same port at another speed, whatever its case', [['COM1', 9600], ['COM2', 9600]], ['com1', 19200], [['COM2', 9600], ['com1', 19200]]],
    ['removes a selected combination', [['COM1', 9600], ['COM2', 9600]], ['COM1', 9600], [['COM2', 9600]]],
  ] as const)('a click %s', (_name, before, [port, baud], after) => {
    const selection = before.map(([p, b]) => ({ port: p, baud_rate: b }));
    expect(toggleSelection(selection, port, baud)).toEqual(after.map(([p, b]) => ({ port: p, baud_rate: b })));
  });

  it('reports the printers the save answered as reachable', () => {
    expect(searchSavedText(status(printer('COM1', 9600), printer('COM2', 19200, { connected: false })))).toBe(
      '1대 프린터 설정 완료 (COM1 @ 9600)',
    );
  });
});

describe('receipt and kitchen targets', () => {
  const configured = status(
    printer('COM1', 9600, { receipt: true, cut_mode: 'legacy', flow_control: 'rtscts', drain_factor: 0.10000000149011612, min_drain_ms: 800 }),
    printer('COM2', 19200, { kitchen: false }),
  );

  it('sends every printer with its cut mode and line settings, changing only the one flag', () => {
    expect(targetChange(configured, 1, 'receipt', true)).toEqual({
      entries: [
        { port: 'COM1', baud_rate: 9600, receipt: true, cut_mode: 'legacy', kitchen: true, flow_control: 'rtscts', drain_factor: 0.10000000149011612, min_drain_ms: 800 },
        { port: 'COM2', baud_rate: 19200, receipt: true, cut_mode: 'modern', kitchen: false },
      ],
    });
    const kitchen = targetChange(configured, 1, 'kitchen', true);
    expect('entries' in kitchen && kitchen.entries.map((e) => e.kitchen)).toEqual([true, true]);
  });

  it.each([
    ['the last receipt target', 0, 'receipt', '최소 1대는 영수증 출력 대상으로 지정해야 합니다.'],
    ['the last kitchen target', 0, 'kitchen', '최소 1대는 주방 티켓(주문서) 출력 대상으로 지정해야 합니다.'],
  ] as const)('refuses to untick %s', (_name, index, kind, text) => {
    expect(targetChange(configured, index, kind, false)).toEqual({ refused: text });
  });

  it('leaves the kitchen flag out when the status gives none, and hides the kitchen section then', () => {
    const odd = status(printer('COM1', 9600, { receipt: true }), { ...printer('COM2', 9600), kitchen: undefined as unknown as boolean });
    const change = targetChange(odd, 0, 'receipt', true);
    expect('entries' in change && change.entries[1]).toEqual({ port: 'COM2', baud_rate: 9600, receipt: false, cut_mode: 'modern' });
    expect(showsKitchenTargets(odd)).toBe(false);
    expect(showsKitchenTargets(configured)).toBe(true);
    expect(showsKitchenTargets(status(printer('COM1', 9600)))).toBe(false);
  });

  it('counts and names the targets of the answered status', () => {
    expect(targetsSavedText(configured, 'receipt')).toBe('영수증 출력 대상 1대로 저장됨 (COM1 @ 9600)');
    expect(targetsSavedText(configured, 'kitchen')).toBe('주방 티켓 출력 대상 1대로 저장됨 (COM1 @ 9600)');
  });
});
