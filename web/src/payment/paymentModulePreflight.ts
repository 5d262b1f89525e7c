// Makes sure the card-approval agent runs and answers before the terminal is
// asked for money: checks its process, starts it when it is not running,
// polls its status for up to 8 s and restarts it once when it is gone (its
// process absent or its port refusing). An agent that is only slow to answer
// may be in the middle of a request: it is never stopped, and the payment is
// blocked until it answers again. A check-only preflight (for windows that must not disturb a
// sale in another window) never starts or stops anything.
import {
  checkPaymentModule,
  kiccCheckProcesses,
  kiccKillEzcardca,
  kiccKillEzmsr,
  kiccStartEzcardca,
  type EasyCardStatus,
  type ProcessCheckResult,
  type ProcessStartResult,
} from '../native/kicc';
import { sleep } from '../rules/waiting';
import { withStageTimeout } from './stageLimits';

export const MODULE_POLL_LIMIT_MS = 8_000;
export const MODULE_POLL_INTERVAL_MS = 500;
export const RESTART_PAUSE_MS = 500;

export const SUMMARY_WINDOWS_ONLY = '결제 모듈 점검은 Windows 매장에서만 동작합니다.';
export const SUMMARY_BLOCKED = 'EzCardCA 응답 없음 — 재기동에도 8090 포트 응답이 없습니다. 단말기/모듈 상태 확인 필요.';
export const SUMMARY_RESTARTED = 'EzCardCA 재기동 후 정상 응답 — 결제 진행 가능.';
export const SUMMARY_READY = '결제 모듈 준비 완료.';
/** A check-only preflight did not try a restart, so it does not say that one failed. */
export const SUMMARY_NOT_ANSWERING = 'EzCardCA 응답 없음 — 8090 포트 응답이 없습니다. 단말기/모듈 상태 확인 필요.';

export interface PreflightReport {
  initial: ProcessCheckResult;
  ezcardcaStart: ProcessStartResult | null;
  ezcardcaRestarted: boolean;
  httpHealth: EasyCardStatus | null;
  final: ProcessCheckResult;
  needsUserAction: boolean;
  summary: string;
}

export interface PollOutcome {
  ready: boolean;
  status: EasyCardStatus;
}

const INITIAL_STATUS: EasyCardStatus = {
  easycard_running: false,
  card_reader_connected: false,
  terminal_id: '',
  message: '초기 상태',
  probe: 'failed',
};

/** The agent's process is not running or its port refuses: nothing can be in flight, so a restart loses nothing. */
const isAgentGone = (status: EasyCardStatus) => status.probe === 'absent' || status.probe === 'refused';

// Every native step of the preparation, here and in the administrator panel, is limited to 10 s.
export const checkAgentProcesses = () => withStageTimeout(kiccCheckProcesses(), 'terminal_preparation');
export const startAgent = () => withStageTimeout(kiccStartEzcardca(), 'terminal_preparation');
export const stopAgent = () => withStageTimeout(kiccKillEzcardca(), 'terminal_preparation');
export const stopCardReader = () => withStageTimeout(kiccKillEzmsr(), 'terminal_preparation');
const moduleStatus = () => withStageTimeout(checkPaymentModule(), 'terminal_preparation');

/** Asks the module status until the agent and the reader answer, asking nothing new once the limit has passed. */
export async function pollPaymentModule(
  limitMs = MODULE_POLL_LIMIT_MS,
  intervalMs = MODULE_POLL_INTERVAL_MS,
): Promise<PollOutcome> {
  const began = Date.now();
  let status = INITIAL_STATUS;
  while (Date.now() - began < limitMs) {
    status = await moduleStatus();
    if (status.easycard_running && status.card_reader_connected) return { ready: true, status };
    await sleep(intervalMs);
  }
  return { ready: false, status };
}

export interface PreflightOptions {
  /** False: only look (process check and status polling), never start or stop the agent. */
  repair?: boolean;
}

/**
 * Runs the preflight; a native step that fails or overruns 10 s fails the
 * whole preflight with its error (a stop refused while a request holds the
 * agent among them).
 */
export async function preparePaymentModule({ repair = true }: PreflightOptions = {}): Promise<PreflightReport> {
  const initial = await checkAgentProcesses();
  if (!initial.platform_supported) {
    return {
      initial,
      ezcardcaStart: null,
      ezcardcaRestarted: false,
      httpHealth: null,
      final: initial,
      needsUserAction: false,
      summary: SUMMARY_WINDOWS_ONLY,
    };
  }
  let ezcardcaStart: ProcessStartResult | null = null;
  let restarted = false;
  if (repair && !initial.ezcardca_running) ezcardcaStart = await startAgent();
  let { status } = await pollPaymentModule();
  if (repair && !status.easycard_running && isAgentGone(status)) {
    await stopAgent();
    await sleep(RESTART_PAUSE_MS);
    ezcardcaStart = await startAgent();
    restarted = true;
    ({ status } = await pollPaymentModule());
  }
  const final = await checkAgentProcesses();
  // Only the agent's own answer counts: a missing card reader alone does not block a payment.
  const needsUserAction = !status.easycard_running;
  const summary = needsUserAction
    ? repair
      ? SUMMARY_BLOCKED
      : SUMMARY_NOT_ANSWERING
    : restarted
      ? SUMMARY_RESTARTED
      : SUMMARY_READY;
  return { initial, ezcardcaStart, ezcardcaRestarted: restarted, httpHealth: status, final, needsUserAction, summary };
}
