// The card-approval agent's processes and its status. Outside the desktop
// shell every call answers at once, without calling anything, that there is
// nothing to check in a web build.
import { invokeNative, isDesktopShell } from './bridge';
import { isPlainObject, textOf } from '../rules/values';

export const WEB_BUILD_MESSAGE = '데스크톱 앱이 아닌 웹 빌드에서는 결제 모듈을 확인할 수 없습니다.';

export interface ProcessCheckResult {
  ezcardca_running: boolean;
  ezmsr_running: boolean;
  platform_supported: boolean;
}

export interface ProcessStartResult {
  started: boolean;
  already_running: boolean;
  message: string;
}

export type StopOutcome = 'ok' | 'failed' | 'permission_denied';

export interface ProcessStopResult {
  outcome: StopOutcome;
  was_running: boolean;
  message: string;
}

/**
 * What the status check saw of the agent: its process not running, its port
 * refusing the connection, no reply in time, no reply for another reason, or
 * a reply. Only the first two say that the agent is gone.
 */
export type AgentProbe = 'absent' | 'refused' | 'timed_out' | 'failed' | 'answering';

const AGENT_PROBES: readonly AgentProbe[] = ['absent', 'refused', 'timed_out', 'failed', 'answering'];

export interface EasyCardStatus {
  easycard_running: boolean;
  card_reader_connected: boolean;
  terminal_id: string;
  message: string;
  probe: AgentProbe;
}

const record = (value: unknown) => (isPlainObject(value) ? value : {});
const flag = (value: unknown) => value === true;

function readProcessCheck(value: unknown): ProcessCheckResult {
  const answer = record(value);
  return {
    ezcardca_running: flag(answer.ezcardca_running),
    ezmsr_running: flag(answer.ezmsr_running),
    platform_supported: flag(answer.platform_supported),
  };
}

function readStart(value: unknown): ProcessStartResult {
  const answer = record(value);
  return { started: flag(answer.started), already_running: flag(answer.already_running), message: textOf(answer.message) };
}

function readStop(value: unknown): ProcessStopResult {
  const answer = record(value);
  const outcome = answer.outcome === 'ok' || answer.outcome === 'permission_denied' ? answer.outcome : 'failed';
  return { outcome, was_running: flag(answer.was_running), message: textOf(answer.message) };
}

function readStatus(value: unknown): EasyCardStatus {
  const answer = record(value);
  return {
    easycard_running: flag(answer.easycard_running),
    card_reader_connected: flag(answer.card_reader_connected),
    terminal_id: textOf(answer.terminal_id),
    message: textOf(answer.message),
    // An answer that does not say what was seen never counts as a gone agent.
    probe: AGENT_PROBES.find((probe) => probe === answer.probe) ?? 'failed',
  };
}

/** The command's answer read by `read`, or `outside` when the page is not in the shell. */
async function kiccCall<T>(command: string, read: (value: unknown) => T, outside: T): Promise<T> {
  return isDesktopShell() ? read(await invokeNative(command)) : outside;
}

export const kiccCheckProcesses = () =>
  kiccCall('kicc_check_processes', readProcessCheck, { ezcardca_running: false, ezmsr_running: false, platform_supported: false });
export const kiccStartEzcardca = () =>
  kiccCall('kicc_start_ezcardca', readStart, { started: false, already_running: false, message: WEB_BUILD_MESSAGE });
export const kiccKillEzcardca = () =>
  kiccCall('kicc_kill_ezcardca', readStop, { outcome: 'ok', was_running: false, message: WEB_BUILD_MESSAGE });
export const kiccKillEzmsr = () =>
  kiccCall('kicc_kill_ezmsr', readStop, { outcome: 'ok', was_running: false, message: WEB_BUILD_MESSAGE });
export const checkPaymentModule = () =>
  kiccCall<EasyCardStatus>('check_payment_module', readStatus, {
    easycard_running: false,
    card_reader_connected: false,
    terminal_id: '',
    message: WEB_BUILD_MESSAGE,
    probe: 'absent',
  });
