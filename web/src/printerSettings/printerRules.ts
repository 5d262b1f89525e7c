// What the printer settings decide without the screen: the search's port and
// speed combinations, the selection of found printers, and the printer list
// sent when a receipt or kitchen target changes.
import type { PrinterEntry, PrinterPortStatus, PrinterStatus } from '../native/types';

export const PROBE_BAUD_RATES = [9600, 19200, 38400, 57600, 115200] as const;

export type TargetKind = 'receipt' | 'kitchen';

export interface PortSpeed {
  port: string;
  baud_rate: number;
}

export interface ProbeResult {
  port: string;
  baudRate: number;
  status: 'pending' | 'success' | 'error';
  message: string;
}

export const printerLabel = (port: string, baudRate: number) => `${port} @ ${baudRate}`;
export const busyKey = (port: string, baudRate: number) => `${port}@${baudRate}`;

/** Every listed port (its first word: the list may add USB ids) at every probe speed. */
export function probeCombinations(listedPorts: readonly string[]): ProbeResult[] {
  const ports = listedPorts.map((listed) => listed.trim().split(/\s+/)[0] ?? '').filter((port) => port !== '');
  return ports.flatMap((port) =>
    PROBE_BAUD_RATES.map((baudRate) => ({ port, baudRate, status: 'pending' as const, message: '' })),
  );
}

const samePort = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** A click on a found combination: removes it when selected, else selects it in place of its port's. */
export function toggleSelection(selection: readonly PortSpeed[], port: string, baudRate: number): PortSpeed[] {
  if (selection.some((entry) => entry.port === port && entry.baud_rate === baudRate)) {
    return selection.filter((entry) => !(entry.port === port && entry.baud_rate === baudRate));
  }
  return [...selection.filter((entry) => !samePort(entry.port, port)), { port, baud_rate: baudRate }];
}

const isKitchenTarget = (printer: PrinterPortStatus) => printer.kitchen !== false;
const isTarget = (printer: PrinterPortStatus, kind: TargetKind) =>
  kind === 'receipt' ? printer.receipt === true : isKitchenTarget(printer);

/** The kitchen section shows only when every printer's kitchen flag is a yes or no. */
export function showsKitchenTargets(status: PrinterStatus): boolean {
  return status.printers.length >= 2 && status.printers.every((printer) => typeof printer.kitchen === 'boolean');
}

export const RECEIPT_MINIMUM_TEXT = '최소 1대는 영수증 출력 대상으로 지정해야 합니다.';
export const KITCHEN_MINIMUM_TEXT = '최소 1대는 주방 티켓(주문서) 출력 대상으로 지정해야 합니다.';

/**
 * The printer list to send when one printer's target flag changes, or the
 * refusal when it would leave no target. Every printer keeps its cut mode and
 * the line settings the status reports; only the changed flag differs.
 */
export function targetChange(
  status: PrinterStatus,
  index: number,
  kind: TargetKind,
  value: boolean,
): { entries: PrinterEntry[] } | { refused: string } {
  if (!value && !status.printers.some((printer, other) => other !== index && isTarget(printer, kind))) {
    return { refused: kind === 'receipt' ? RECEIPT_MINIMUM_TEXT : KITCHEN_MINIMUM_TEXT };
  }
  const entries = status.printers.map((printer, position): PrinterEntry => {
    const changed = position === index;
    const entry: PrinterEntry = {
      port: printer.port,
      baud_rate: printer.baud_rate,
      receipt: changed && kind === 'receipt' ? value : printer.receipt === true,
      cut_mode: printer.cut_mode,
    };
    const kitchen = changed && kind === 'kitchen' ? value : printer.kitchen;
    if (typeof kitchen === 'boolean') entry.kitchen = kitchen;
    if (typeof printer.flow_control === 'string') entry.flow_control = printer.flow_control;
    if (typeof printer.drain_factor === 'number') entry.drain_factor = printer.drain_factor;
    if (typeof printer.min_drain_ms === 'number') entry.min_drain_ms = printer.min_drain_ms;
    return entry;
  });
  return { entries };
}

/** "영수증 출력 대상 2대로 저장됨 (COM1 @ 9600, COM2 @ 9600)" from the answered status. */
export function targetsSavedText(status: PrinterStatus, kind: TargetKind): string {
  const targets = status.printers.filter((printer) => isTarget(printer, kind));
  const labels = targets.map((printer) => printerLabel(printer.port, printer.baud_rate)).join(', ');
  const name = kind === 'receipt' ? '영수증 출력 대상' : '주방 티켓 출력 대상';
  return `${name} ${targets.length}대로 저장됨 (${labels})`;
}

/** "2대 프린터 설정 완료 (COM1 @ 9600, COM2 @ 19200)": the printers reported reachable. */
export function searchSavedText(status: PrinterStatus): string {
  const reached = status.printers.filter((printer) => printer.connected);
  return `${reached.length}대 프린터 설정 완료 (${reached.map((printer) => printerLabel(printer.port, printer.baud_rate)).join(', ')})`;
}

export const CUT_MODES = [
  { value: 'modern', label: 'modern (GS V 1 단일)' },
  { value: 'legacy', label: 'legacy (ESC i)' },
  { value: 'both', label: 'both (두 명령 모두)' },
] as const;

export const cutModeLabel = (mode: string) => CUT_MODES.find((choice) => choice.value === mode)?.label ?? mode;
