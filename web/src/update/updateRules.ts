// The rules of the mandatory update: its phases, the retry limits, the texts
// the update screen shows and what the last install left to report.
import { isFiniteNumber, isPlainObject, textOf } from '../rules/values';

/** Failures of the install in one run before the operator may go on with the current version. */
export const MAX_FAILURES_PER_RUN = 3;
/** Starts in a row that try one version before it is no longer installed automatically. */
export const MAX_STARTS_PER_VERSION = 3;
/** The program restarts this long after the install finished. */
export const RESTART_DELAY_MS = 2_500;
/** A failed install is tried again after this long. */
export const RETRY_DELAY_MS = 4_000;

export type UpdatePhase =
  | { phase: 'idle' }
  | { phase: 'checking' }
  | { phase: 'available'; version: string }
  | { phase: 'downloading'; version: string; progress: number }
  | { phase: 'ready'; version: string }
  | { phase: 'error'; message: string; attempts: number }
  | { phase: 'rollback'; message: string };

/** How many starts in a row found this same update (`pos_update_attempts`). */
export interface UpdateAttempts {
  version: string;
  count: number;
}

/** What an install noted just before it began (`pos_update_health`). */
export interface UpdateHealth {
  fromVersion: string;
  toVersion: string;
  timestamp: number;
}

/** The stored start count; a value without a text version counts as absent. */
export function readAttempts(value: unknown): UpdateAttempts | null {
  if (!isPlainObject(value) || typeof value.version !== 'string') return null;
  return { version: value.version, count: isFiniteNumber(value.count) ? value.count : 0 };
}

/** The install record, or null when it is not one. */
export function readHealth(value: unknown): UpdateHealth | null {
  if (!isPlainObject(value)) return null;
  const { fromVersion, toVersion, timestamp } = value;
  if (typeof fromVersion !== 'string' || typeof toVersion !== 'string' || !isFiniteNumber(timestamp)) return null;
  return { fromVersion, toVersion, timestamp };
}

/** True when this version was already tried on as many starts as allowed. */
export function startLimitReached(stored: UpdateAttempts | null, version: string): boolean {
  return stored !== null && stored.version === version && stored.count >= MAX_STARTS_PER_VERSION;
}

/** The count after this start found `version`: one more for the same version, else the first. */
export function countedAttempts(stored: UpdateAttempts | null, version: string): UpdateAttempts {
  return { version, count: stored?.version === version ? stored.count + 1 : 1 };
}

/** Received bytes as whole percent of the total; 0 while no total is known, never above 100. */
export function progressPercent(received: number, total: number | null): number {
  if (!total || total <= 0) return 0;
  return Math.min(100, Math.max(0, Math.round((received / total) * 100)));
}

export function startsExhaustedText(version: string, currentVersion: string): string {
  return (
    `자동 업데이트(v${version})가 이 단말에 적용되지 않아 ${MAX_STARTS_PER_VERSION}회 재시도 후 중단했습니다. ` +
    `현재 버전(v${currentVersion || '?'})으로 계속 사용합니다. 수동 설치가 필요합니다.`
  );
}

export const FAILURES_EXHAUSTED_TEXT = `${MAX_FAILURES_PER_RUN}회 업데이트 시도 실패. 현재 버전으로 계속 사용합니다.`;

export function retryText(attempts: number): string {
  return `잠시 후 자동으로 다시 시도합니다. (재시도 ${attempts}/${MAX_FAILURES_PER_RUN})`;
}

/**
 * What to log about the last install at this start: success only when the
 * program now runs the version that was installed; otherwise the install did
 * not take, whatever the record says.
 */
export function lastInstallReport(health: UpdateHealth, runningVersion: string): { success: boolean; text: string } {
  if (runningVersion !== '' && runningVersion === health.toVersion) {
    return { success: true, text: `업데이트 성공: v${health.fromVersion} → v${health.toVersion}` };
  }
  return {
    success: false,
    text: `업데이트 미적용: v${health.toVersion} 설치 후 실행 중인 버전 v${runningVersion || '?'}`,
  };
}

/** The failure's message, or its text. */
export function failureMessage(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (isPlainObject(failure) && typeof failure.message === 'string') return failure.message;
  return textOf(failure) || String(failure);
}

export const INSTALL_FAILED_TEXT = '업데이트 파일을 내려받거나 설치하지 못했습니다.';

/**
 * A failed install as the screen shows it: the updater's own reports are in
 * English and meant for the log, so the screen says what happened in Korean.
 */
export function screenFailureText(message: string): string {
  return /[\uac00-\ud7a3]/.test(message) ? message : INSTALL_FAILED_TEXT;
}

/** The address as the screen shows it: without "https://". */
export function addressWithoutScheme(url: string): string {
  return url.replace(/^https:\/\//i, '');
}
