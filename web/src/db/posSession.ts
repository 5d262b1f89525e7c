// The database refuses calls that do not ride on the anonymous session, and
// the page's first calls can set out before the sign-in started at load has
// finished. Callers wait for the session first; when none can be had, the
// call goes anyway and reports its own failure.
import { ensurePosAuthSession } from './client';

/**
 * Waits for the anonymous session. A caller with a time limit passes its abort
 * signal: a sign-in that hangs must not hold the call beyond that limit, so
 * the wait ends when the signal aborts and the aborted call reports itself.
 */
export async function awaitPosSession(signal?: AbortSignal): Promise<void> {
  const session = ensurePosAuthSession().then(
    () => undefined,
    () => undefined,
  );
  if (!signal) return session;
  if (signal.aborted) return;
  let onAbort: () => void = () => undefined;
  const aborted = new Promise<void>((resolve) => {
    onAbort = resolve;
    signal.addEventListener('abort', onAbort, { once: true });
  });
  try {
    await Promise.race([session, aborted]);
  } finally {
    signal.removeEventListener('abort', onAbort);
  }
}
