// The pager numbers this page knows, by order id or display number, kept in
// memory for the page's life. The order records teach it numbers; the receipt
// print asks it, waiting first for a save of that order still in progress; a
// kitchen ticket waits for the number of its order until it comes, until the
// order's pager dialog is completed without one, or for at most a minute.

export const PAGER_WAIT_LIMIT_MS = 60_000;
export const NO_NUMBER_MARK_MS = 60_000;
export const NO_NUMBER_MARKS_MAX = 2_000;

const known = new Map<string, number>();
const pendingSaves = new Map<string, Promise<unknown>>();
/** Keys whose dialog was completed without a number, with the mark's expiry; oldest first. */
const noNumberMarks = new Map<string, number>();
const waiters = new Map<string, Set<(number: number | null) => void>>();

function wake(key: string, number: number | null): void {
  const waiting = waiters.get(key);
  if (!waiting) return;
  waiters.delete(key);
  for (const answer of waiting) answer(number);
}

/** Remembers the order's pager number under `key`. */
export function learnPagerNumber(key: string, pagerNumber: number): void {
  if (!key) return;
  known.set(key, pagerNumber);
  wake(key, pagerNumber);
}

/** The order's dialog was completed without a number: waits for it end now, for a minute. */
export function markNoPagerNumber(key: string, now = Date.now()): void {
  if (!key) return;
  for (const [marked, expiresAt] of noNumberMarks) if (expiresAt <= now) noNumberMarks.delete(marked);
  noNumberMarks.delete(key);
  if (noNumberMarks.size >= NO_NUMBER_MARKS_MAX) noNumberMarks.delete(noNumberMarks.keys().next().value!);
  noNumberMarks.set(key, now + NO_NUMBER_MARK_MS);
  wake(key, known.get(key) ?? null);
}

/**
 * The pager number of `key`: its own number or the known one at once; null at
 * once after a recent no-number mark or once the limit after the order's
 * creation has passed; otherwise the number as soon as it is learned, null at
 * the limit.
 */
export function waitForPagerNumber(
  key: string,
  ownNumber: number | null,
  createdAt: number,
  limitMs = PAGER_WAIT_LIMIT_MS,
): Promise<number | null> {
  if (ownNumber !== null) return Promise.resolve(ownNumber);
  const number = known.get(key);
  if (number !== undefined) return Promise.resolve(number);
  const now = Date.now();
  if ((noNumberMarks.get(key) ?? 0) > now) return Promise.resolve(null);
  const left = createdAt + limitMs - now;
  if (left <= 0) return Promise.resolve(null);
  return new Promise((resolve) => {
    const answer = (value: number | null) => {
      clearTimeout(timer);
      resolve(Date.now() > createdAt + limitMs ? null : value);
    };
    const timer = setTimeout(() => {
      waiters.get(key)?.delete(answer);
      resolve(null);
    }, left);
    const waiting = waiters.get(key) ?? new Set();
    waiting.add(answer);
    waiters.set(key, waiting);
  });
}

/** Registers a pager save in progress for `key`; look-ups wait for it, and it is forgotten once it settles. */
export function registerPendingPagerSave(key: string, saving: Promise<unknown>): void {
  if (!key) return;
  pendingSaves.set(key, saving);
  const forget = () => {
    if (pendingSaves.get(key) === saving) pendingSaves.delete(key);
  };
  saving.then(forget, forget);
}

/** The known pager number of `key` after any pending save of it has settled, or null. */
export async function lookUpPagerNumber(key: string): Promise<number | null> {
  const saving = pendingSaves.get(key);
  if (saving) await saving.catch(() => undefined);
  return known.get(key) ?? null;
}
