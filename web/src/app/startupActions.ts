// Native start-up actions: once per page load, only inside the desktop shell,
// never awaited by the display. Their findings are only logged.
import { isDesktopShell } from '../native/bridge';
import { initPrinter } from '../native/printer';

export async function logPrinterAtStart(): Promise<void> {
  const status = await initPrinter();
  if (status.connected) {
    const connected = status.printers.filter((printer) => printer.connected);
    console.log(`프린터 연결됨: ${connected.map((printer) => `${printer.port}@${printer.baud_rate}`).join(', ')}`);
  } else {
    console.warn('프린터 연결 실패:', status.error);
  }
}

export function runStartupActions(): void {
  if (!isDesktopShell()) return;
  void logPrinterAtStart();
  // The payment terminal preflight starts here once it exists; it logs
  // "[KICC] 부팅 점검 경고:" or "[KICC] 부팅 점검:" with its summary.
}
