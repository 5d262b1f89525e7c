// The kitchen print trace: one line per print event in the native trace file,
// for finding out afterwards what the printers were asked to do.
import { invokeNative, isDesktopShell } from './bridge';

function visibilityState(): string | null {
  return typeof document === 'undefined' ? null : document.visibilityState;
}

function onlineFlag(): boolean | null {
  return typeof navigator === 'undefined' ? null : navigator.onLine;
}

/** Appends the record with `online` and `visible` added; only in the shell, never awaited, failures ignored. */
export function appendPrintTrace(record: { event: string } & Record<string, unknown>): void {
  if (!isDesktopShell()) return;
  invokeNative('append_print_trace', { record: { ...record, online: onlineFlag(), visible: visibilityState() } }).catch(
    () => undefined,
  );
}
