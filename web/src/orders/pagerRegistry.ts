// The pager numbers this page knows, by order id or display number, kept in
// memory for the page's life. The order records teach it numbers; the receipt
// print asks it, waiting first for a save of that order still in progress.

const known = new Map<string, number>();
const pendingSaves = new Map<string, Promise<unknown>>();

/** Remembers the order's pager number under `key`. */
export function learnPagerNumber(key: string, pagerNumber: number): void {
  if (key) known.set(key, pagerNumber);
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
