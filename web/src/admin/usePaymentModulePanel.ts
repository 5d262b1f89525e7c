// What the administrator panel keeps of the payment module: the last process
// check (made once when the interface starts and every 30 s while the panel
// is open), the last message, and one panel action at a time.
import { useCallback, useEffect, useRef, useState } from 'react';
import { failureText } from '../native/failureCodes';
import type { ProcessCheckResult } from '../native/kicc';
import {
  checkAgentProcesses,
  preparePaymentModule,
  startAgent,
  stopCardReader,
} from '../payment/paymentModulePreflight';
import { sleep } from '../rules/waiting';

export const PANEL_REFRESH_INTERVAL_MS = 30_000;
export const AFTER_START_WAIT_MS = 600;
export const REFRESH_FAILED_TEXT = '결제 모듈 상태 조회 실패';
export const PREFLIGHT_FAILED_TEXT = '결제 모듈 정리 실패';

export interface PaymentModulePanel {
  check: ProcessCheckResult | null;
  message: string;
  busy: boolean;
  refresh(): void;
  startAgent(): void;
  stopCardReader(): void;
  runPreflight(): void;
}

/** The failure's own message, else the fixed text. */
const messageOf = (failure: unknown, fallback: string) => failureText(failure).trim() || fallback;

export function usePaymentModulePanel(open: boolean): PaymentModulePanel {
  const [check, setCheck] = useState<ProcessCheckResult | null>(null);
  const [message, setMessage] = useState('');
  const [busy, setBusy] = useState(false);
  const running = useRef(false);

  const readCheck = useCallback(async () => {
    try {
      setCheck(await checkAgentProcesses());
    } catch (failure) {
      setMessage(messageOf(failure, REFRESH_FAILED_TEXT));
    }
  }, []);

  useEffect(() => {
    void readCheck();
  }, [readCheck]);

  useEffect(() => {
    if (!open) return;
    const timer = setInterval(() => void readCheck(), PANEL_REFRESH_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [open, readCheck]);

  /** Runs one panel action; another one pressed meanwhile is ignored. */
  const act = useCallback((action: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    void action().finally(() => {
      running.current = false;
      setBusy(false);
    });
  }, []);

  return {
    check,
    message,
    busy,
    refresh: () => act(readCheck),
    startAgent: () =>
      act(async () => {
        try {
          setMessage((await startAgent()).message);
        } catch (failure) {
          setMessage(messageOf(failure, PREFLIGHT_FAILED_TEXT));
        }
        await sleep(AFTER_START_WAIT_MS);
        await readCheck();
      }),
    stopCardReader: () =>
      act(async () => {
        try {
          setMessage((await stopCardReader()).message);
        } catch (failure) {
          setMessage(messageOf(failure, PREFLIGHT_FAILED_TEXT));
        }
        await readCheck();
      }),
    runPreflight: () =>
      act(async () => {
        try {
          const report = await preparePaymentModule();
          setCheck(report.final);
          setMessage(report.summary);
        } catch (failure) {
          setMessage(messageOf(failure, PREFLIGHT_FAILED_TEXT));
        }
      }),
  };
}
