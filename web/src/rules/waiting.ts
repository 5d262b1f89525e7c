// Small waiting operations shared by the payment screens and the native wrappers.

export type Sleep = (ms: number) => Promise<void>;

export const sleep: Sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * The pending result, or the failure made by `onTimeout` once `ms` have passed
 * first. The pending work itself is not cancelled; the timer is always cleared.
 */
export function withTimeout<T>(pending: Promise<T>, ms: number, onTimeout: () => unknown): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expiry = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(onTimeout()), ms);
  });
  return Promise.race([pending, expiry]).finally(() => clearTimeout(timer));
}

/** The pending result, or `fallback` when it fails or `ms` pass first. */
export function withFallbackTimeout<T, F>(pending: Promise<T>, ms: number, fallback: F): Promise<T | F> {
  const expired = Symbol('expired');
  return withTimeout(pending, ms, () => expired).catch(() => fallback);
}

export interface PollUntilMatchOptions<T> {
  lookup: () => Promise<T>;
  matches: (result: T) => boolean;
  retryDelaysMs?: readonly number[];
  sleep?: Sleep;
  isActive?: () => boolean;
  onLookupError?: (error: unknown, attempt: number) => void;
}

/** Looks up after each delay until a result matches; null when none does or the caller lost interest. */
export async function pollUntilMatch<T>({
  lookup,
  matches,
  retryDelaysMs = [0, 750, 1500],
  sleep: wait = sleep,
  isActive = () => true,
  onLookupError,
}: PollUntilMatchOptions<T>): Promise<T | null> {
  for (const [index, delay] of retryDelaysMs.entries()) {
    if (!isActive()) return null;
    await wait(Math.max(0, delay));
    if (!isActive()) return null;
    let result: T;
    try {
      result = await lookup();
    } catch (error) {
      onLookupError?.(error, index + 1);
      continue;
    }
    if (!isActive()) return null;
    if (matches(result)) return result;
  }
  return null;
}

export interface RetryUntilTrueOptions {
  retryDelaysMs?: readonly number[];
  sleep?: Sleep;
  onError?: (error: unknown, attempt: number) => void;
}

/** Runs the action after each delay until it answers true; false when it never does. */
export async function retryUntilTrue(
  action: () => Promise<boolean> | boolean,
  { retryDelaysMs = [0, 1500], sleep: wait = sleep, onError }: RetryUntilTrueOptions = {},
): Promise<boolean> {
  for (const [index, delay] of retryDelaysMs.entries()) {
    if (delay > 0) await wait(delay);
    try {
      if ((await action()) === true) return true;
    } catch (error) {
      try {
        onError?.(error, index + 1);
      } catch {
        // A failing error reporter must not end the retries.
      }
    }
  }
  return false;
}
