// Native start-up actions: once per page load, only inside the desktop shell,
// never awaited by the display. Their findings are only logged.
import { isDesktopShell, windowLabel } from '../native/bridge';
import { failureText } from '../native/failureCodes';
import { initPrinter } from '../native/printer';
import { preparePaymentModule } from '../payment/paymentModulePreflight';

export async function logPrinterAtStart(): Promise<void> {
  const status = await initPrinter();
  if (status.connected) {
    const connected = status.printers.filter((printer) => printer.connected);
    console.log(`프린터 연결됨: ${connected.map((printer) => `${printer.port}@${printer.baud_rate}`).join(', ')}`);
  } else {
    console.warn('프린터 연결 실패:', status.error);
  }
}

/**
 * The payment terminal preflight of this window. Only the main window may
 * start or restart the agent: the customer display opens while the main
 * window may be in the middle of a sale, so it only looks.
 */
export async function logPaymentPreflightAtStart(): Promise<void> {
  try {
    const report = await preparePaymentModule({ repair: windowLabel() === 'main' });
    if (report.needsUserAction) console.warn('[KICC] 부팅 점검 경고:', report.summary);
    else console.log('[KICC] 부팅 점검:', report.summary);
  } catch (failure) {
    console.warn('[KICC] 부팅 점검 실패:', failureText(failure));
  }
}

export function runStartupActions(): void {
  if (!isDesktopShell()) return;
  void logPrinterAtStart();
  void logPaymentPreflightAtStart();
}
