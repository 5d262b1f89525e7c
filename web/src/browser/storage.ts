// The web view's local storage, for callers that must go on when it cannot be
// used (a locked profile, a full quota): reads give null, writes report false.

function localStore(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

export function readLocal(key: string): string | null {
  try {
    return localStore()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Writes the value; false when the storage refused it. */
export function writeLocal(key: string, value: string): boolean {
  try {
    const store = localStore();
    if (!store) return false;
    store.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeLocal(key: string): void {
  try {
    localStore()?.removeItem(key);
  } catch {
    // Nothing to undo: the key simply stays.
  }
}

/** The storage itself, for the few holders that walk its keys; null when it cannot be used. */
export function localStorageOrNull(): Storage | null {
  return localStore();
}
