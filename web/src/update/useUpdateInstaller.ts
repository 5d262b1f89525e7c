// The mandatory update of the window "main": on load it reports the last
// install, asks the updater for a newer version and, when there is one,
// installs it without asking and restarts the program. Failed installs are
// tried again a bounded number of times, within the run and across starts.
import { useCallback, useEffect, useRef, useState } from 'react';
import { readAppVersion } from '../native/appInfo';
import { isDesktopShell } from '../native/bridge';
import { openUrl, restartProcess } from '../native/shell';
import { checkForUpdate, downloadAndInstallUpdate } from '../native/updater';
import {
  countedAttempts,
  FAILURES_EXHAUSTED_TEXT,
  failureMessage,
  lastInstallReport,
  MAX_FAILURES_PER_RUN,
  progressPercent,
  RESTART_DELAY_MS,
  RETRY_DELAY_MS,
  screenFailureText,
  startLimitReached,
  startsExhaustedText,
  type UpdatePhase,
} from './updateRules';
import { loadAttempts, loadHealth, removeAttempts, removeHealth, saveAttempts, saveHealth } from './updateStorage';

export interface UpdateInstaller {
  state: UpdatePhase;
  restartNow(): void;
  retryNow(): void;
  continueWithCurrentVersion(): void;
  openInstallPage(): void;
}

const readVersionOrEmpty = () => readAppVersion().catch(() => '');

/** Logs how the install of the last run turned out, and forgets it. */
async function reportLastInstall(): Promise<void> {
  const health = loadHealth();
  if (health === null) return;
  removeHealth();
  if (health === 'unreadable') return;
  const running = isDesktopShell() ? await readVersionOrEmpty() : '';
  const report = lastInstallReport(health, running);
  if (report.success) console.log(report.text);
  else console.warn(report.text);
}

export function useUpdateInstaller(installPageUrl: string): UpdateInstaller {
  const [state, setState] = useState<UpdatePhase>({ phase: 'idle' });
  const failures = useRef(0);
  const installStarted = useRef(false);
  const installing = useRef(false);
  const loaded = useRef(false);
  const mounted = useRef(true);

  const show = useCallback((next: UpdatePhase) => {
    if (mounted.current) setState(next);
  }, []);

  const install = useCallback(
    async (version?: string) => {
      // A retry by the button and one by the timer never run side by side.
      if (installing.current) return;
      installing.current = true;
      try {
        const update = await checkForUpdate();
        if (!update) {
          // Withdrawn meanwhile: nothing to install, and the POS goes back to selling.
          removeAttempts();
          show({ phase: 'idle' });
          return;
        }
        const shown = version ?? update.version;
        show({ phase: 'downloading', version: shown, progress: 0 });
        saveHealth({ fromVersion: await readVersionOrEmpty(), toVersion: shown, timestamp: Date.now() });
        let total: number | null = null;
        let received = 0;
        await downloadAndInstallUpdate(update.version, (progress) => {
          if (progress.event === 'Started') {
            total = progress.contentLength;
          } else if (progress.event === 'Progress') {
            received += progress.chunkLength;
            show({ phase: 'downloading', version: shown, progress: progressPercent(received, total) });
          } else {
            show({ phase: 'ready', version: shown });
          }
        });
        failures.current = 0;
        show({ phase: 'ready', version: shown });
      } catch (failure) {
        failures.current += 1;
        if (failures.current >= MAX_FAILURES_PER_RUN) {
          removeHealth();
          show({ phase: 'rollback', message: FAILURES_EXHAUSTED_TEXT });
        } else {
          const message = failureMessage(failure);
          console.warn('[POS] 업데이트 설치 실패:', message);
          show({ phase: 'error', message: screenFailureText(message), attempts: failures.current });
        }
      } finally {
        installing.current = false;
      }
    },
    [show],
  );

  // Once per page load: the last install, then the check.
  useEffect(() => {
    mounted.current = true;
    if (loaded.current) return;
    loaded.current = true;
    void (async () => {
      await reportLastInstall();
      if (!isDesktopShell()) return;
      show({ phase: 'checking' });
      const current = await readVersionOrEmpty();
      try {
        const update = await checkForUpdate();
        if (!update) {
          removeAttempts();
          show({ phase: 'idle' });
          return;
        }
        const stored = loadAttempts();
        if (startLimitReached(stored, update.version)) {
          show({ phase: 'rollback', message: startsExhaustedText(update.version, current) });
          return;
        }
        saveAttempts(countedAttempts(stored, update.version));
        show({ phase: 'available', version: update.version });
      } catch (failure) {
        console.warn('업데이트 확인 실패:', failure);
        show({ phase: 'idle' });
      }
    })();
  }, [show]);

  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  // An update found: installed at once, once per page.
  useEffect(() => {
    if (state.phase !== 'available' || installStarted.current) return;
    installStarted.current = true;
    failures.current = 0;
    void install(state.version);
  }, [state, install]);

  const restartNow = useCallback(() => {
    restartProcess().catch((failure) => console.warn('[POS] 재시작 실패:', failure));
  }, []);

  // The timers of the phases: leaving a phase cancels its timer.
  useEffect(() => {
    if (state.phase === 'ready') {
      const timer = setTimeout(restartNow, RESTART_DELAY_MS);
      return () => clearTimeout(timer);
    }
    if (state.phase === 'error') {
      const timer = setTimeout(() => void install(), RETRY_DELAY_MS);
      return () => clearTimeout(timer);
    }
    return undefined;
  }, [state, install, restartNow]);

  return {
    state,
    restartNow,
    retryNow: () => void install(),
    continueWithCurrentVersion: () => {
      removeHealth();
      failures.current = 0;
      installStarted.current = false;
      show({ phase: 'idle' });
    },
    openInstallPage: () => {
      openUrl(installPageUrl).catch((failure) => console.warn('설치 페이지 열기 실패:', failure));
    },
  };
}
