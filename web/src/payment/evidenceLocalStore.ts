// Evidence events in the web view's local storage, one key per event. What
// cannot be read back as the event its key names is moved aside under the
// quarantine prefix, never deleted. At most 300 live keys are kept by evicting
// the oldest "requested" and "approved" events; other states are never evicted.
import type { TerminalCheckoutEvent } from '../native/checkoutEvidence';
import { byOccurredAt, isValidCheckoutEvent } from './evidenceEvent';

export const LOCAL_EVIDENCE_CAPACITY = 300;
export const EVIDENCE_BATCH_SIZE = 50;
const QUARANTINE = 'quarantine:';

/** States that also live in the native journal and may give way to newer evidence. */
export const isEvictableState = (state: unknown) => state === 'requested' || state === 'approved';

export interface EvidenceLocalStore {
  put(event: TerminalCheckoutEvent): void;
  /** The first 50 valid events of the store, oldest first; unreadable entries are quarantined on the way. */
  list(storeId: string): TerminalCheckoutEvent[];
  remove(eventIds: readonly string[]): void;
}

function parse(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function createEvidenceLocalStore(storage: Storage | null, prefix: string): EvidenceLocalStore {
  const quarantinePrefix = prefix + QUARANTINE;

  const liveKeys = (): string[] => {
    if (!storage) return [];
    const keys: string[] = [];
    for (let index = 0; index < storage.length; index += 1) {
      const key = storage.key(index);
      if (key !== null && key.startsWith(prefix) && !key.startsWith(quarantinePrefix)) keys.push(key);
    }
    return keys;
  };

  /** Copies the value aside and removes the original only once the copy reads back equal. */
  const quarantine = (key: string, value: string) => {
    const target = quarantinePrefix + key.slice(prefix.length);
    storage!.setItem(target, value);
    if (storage!.getItem(target) === value) storage!.removeItem(key);
  };

  const makeRoom = (incoming: TerminalCheckoutEvent): boolean => {
    const keys = liveKeys();
    if (keys.length < LOCAL_EVIDENCE_CAPACITY) return true;
    const entries = keys.map((key) => ({ key, value: parse(storage!.getItem(key)) as Partial<TerminalCheckoutEvent> | undefined }));
    const evictable = entries
      .filter((entry) => isEvictableState(entry.value?.state))
      .sort((a, b) => {
        const at = String(a.value?.occurred_at ?? '');
        const bt = String(b.value?.occurred_at ?? '');
        return at < bt ? -1 : at > bt ? 1 : 0;
      });
    for (const entry of evictable.slice(0, keys.length - LOCAL_EVIDENCE_CAPACITY + 1)) storage!.removeItem(entry.key);
    return !(isEvictableState(incoming.state) && entries.length - evictable.length >= LOCAL_EVIDENCE_CAPACITY);
  };

  return {
    put(event) {
      if (!storage) return;
      try {
        if (makeRoom(event)) storage.setItem(prefix + event.event_id, JSON.stringify(event));
      } catch {
        // A full or locked storage leaves the event to the native journal and memory.
      }
    },

    list(storeId) {
      if (!storage) return [];
      const events: TerminalCheckoutEvent[] = [];
      for (const key of liveKeys()) {
        try {
          const text = storage.getItem(key);
          if (text === null) continue;
          const value = parse(text);
          if (!isValidCheckoutEvent(value) || key !== prefix + value.event_id) {
            quarantine(key, text);
            continue;
          }
          if (value.store_id === storeId) events.push(value);
        } catch {
          // An entry that cannot even be moved stays where it is until the next flush.
        }
      }
      return events.sort(byOccurredAt).slice(0, EVIDENCE_BATCH_SIZE);
    },

    remove(eventIds) {
      if (!storage) return;
      for (const id of eventIds) {
        try {
          storage.removeItem(prefix + id);
        } catch {
          // The entry goes out again with a later flush; the server takes it as a repeat.
        }
      }
    },
  };
}
