// The anonymous database session on which every call of the POS rides.
import type { Session } from '@supabase/supabase-js';

export const POS_AUTH_SESSION_UNAVAILABLE = 'POS_AUTH_SESSION_UNAVAILABLE';

interface SessionAnswer {
  data: { session: Session | null } | null;
  error: unknown;
}

/** The part of the client's session service that the POS uses. */
export interface PosAuthService {
  getSession(): Promise<SessionAnswer>;
  signInAnonymously(): Promise<SessionAnswer>;
  refreshSession(): Promise<SessionAnswer>;
}

/** While one run is pending every caller shares it; once it settles the next call starts anew. */
export function singleFlight<T>(run: () => Promise<T>): () => Promise<T> {
  let pending: Promise<T> | null = null;
  return () => {
    pending ??= run().finally(() => {
      pending = null;
    });
    return pending;
  };
}

function usable(answer: SessionAnswer): Session | null {
  const session = answer.data?.session ?? null;
  return !answer.error && session && session.access_token ? session : null;
}

async function signInAnew(auth: PosAuthService): Promise<Session> {
  const session = usable(await auth.signInAnonymously());
  if (!session) throw new Error(POS_AUTH_SESSION_UNAVAILABLE);
  return session;
}

async function orUnavailable(run: () => Promise<Session>): Promise<Session> {
  try {
    return await run();
  } catch {
    throw new Error(POS_AUTH_SESSION_UNAVAILABLE);
  }
}

/**
 * `prepare` runs on every session handed out before callers get it (the
 * page pairs the session with its store there); its failure keeps the
 * session usable.
 */
export function createPosAuthSession(auth: PosAuthService, prepare?: (session: Session) => Promise<void>) {
  const prepared = async (session: Session): Promise<Session> => {
    try {
      await prepare?.(session);
    } catch {
      // The session still serves every call; what needed the preparation reports its own failure.
    }
    return session;
  };
  const ensure = singleFlight(() =>
    orUnavailable(async () => {
      const current = await auth.getSession();
      if (current.error) throw current.error;
      return prepared(usable(current) ?? (await signInAnew(auth)));
    }),
  );
  const recover = singleFlight(() =>
    orUnavailable(async () => {
      try {
        const refreshed = usable(await auth.refreshSession());
        if (refreshed) return prepared(refreshed);
      } catch {
        // A failed refresh is answered by a new anonymous sign-in.
      }
      return prepared(await signInAnew(auth));
    }),
  );
  return { ensurePosAuthSession: ensure, recoverPosAuthSession: recover };
}
