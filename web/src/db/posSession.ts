// The database refuses calls that do not ride on the anonymous session, and
// the page's first calls can set out before the sign-in started at load has
// finished. Callers wait for the session first; when none can be had, the
// call goes anyway and reports its own failure.
import { ensurePosAuthSession } from './client';

export async function awaitPosSession(): Promise<void> {
  await ensurePosAuthSession().catch(() => undefined);
}
