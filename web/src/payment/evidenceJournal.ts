// The payment evidence journal: keeps every event in local storage and, inside
// the desktop shell, in the native incident journal, until headquarters has
// accepted it. Recording never waits and never fails; a flush sends the oldest
// 50 events of the paired store, one flush at a time, every step limited to
// 10 s, and any failure simply leaves the events for the next flush.
import type { CheckoutEvidenceBindings, TerminalCheckoutEvent } from '../native/checkoutEvidence';
import { isPlainObject } from '../rules/values';
import { byOccurredAt, isValidCheckoutEvent, withoutOrderRefs } from './evidenceEvent';
import { createEvidenceLocalStore, EVIDENCE_BATCH_SIZE, isEvictableState } from './evidenceLocalStore';
import { withStageTimeout } from './stageLimits';

export interface EvidenceJournal {
  record(event: TerminalCheckoutEvent): void;
  /** Never fails; answers once this flush (or the one already running) has ended or stepped aside. */
  flush(): Promise<void>;
  /**
   * Never fails; sends until nothing recorded is left pending, at most
   * `rounds` flushes, each after the one already running has ended. For a
   * step that needs headquarters to hold its evidence before it goes on.
   */
  deliver(rounds?: number): Promise<void>;
}

const ignore = () => undefined;

export function createEvidenceJournal(bindings: CheckoutEvidenceBindings): EvidenceJournal {
  const local = createEvidenceLocalStore(bindings.storage, bindings.keyPrefix);
  const durable = bindings.durableStore;
  const pending = new Map<string, TerminalCheckoutEvent>();
  const nativeWrites = new Map<string, Promise<unknown>>();
  let running: Promise<void> | null = null;

  const putNatively = (event: TerminalCheckoutEvent): Promise<unknown> => {
    const write = Promise.resolve()
      .then(() => durable!.put(event))
      .catch(ignore);
    nativeWrites.set(event.event_id, write);
    void write.then(() => {
      if (nativeWrites.get(event.event_id) === write) nativeWrites.delete(event.event_id);
    });
    return write;
  };

  const nativeList = async (storeId: string): Promise<unknown[]> => {
    if (!durable) return [];
    try {
      const listed = await withStageTimeout(durable.list(storeId), 'evidence_read');
      return Array.isArray(listed) ? listed : [];
    } catch {
      return [];
    }
  };

  /** The oldest 50 valid events of the store: pending over local over native. */
  const gather = async (storeId: string): Promise<TerminalCheckoutEvent[]> => {
    const merged = new Map<string, unknown>();
    for (const event of await nativeList(storeId)) {
      if (isPlainObject(event) && typeof event.event_id === 'string') merged.set(event.event_id, event);
    }
    for (const event of local.list(storeId)) merged.set(event.event_id, event);
    for (const event of pending.values()) merged.set(event.event_id, event);
    return [...merged.values()]
      .filter((event): event is TerminalCheckoutEvent => isValidCheckoutEvent(event) && event.store_id === storeId)
      .sort(byOccurredAt)
      .slice(0, EVIDENCE_BATCH_SIZE);
  };

  const flushOnce = async () => {
    const context = bindings.readContext();
    if (!context.storeId || !context.deviceOrderToken) return;
    const batch = await gather(context.storeId);
    if (batch.length === 0) return;

    if (durable) {
      await Promise.allSettled(
        batch.map((event) =>
          withStageTimeout(nativeWrites.get(event.event_id) ?? putNatively(event), 'evidence_write'),
        ),
      );
    }

    const controller = new AbortController();
    const answer = await withStageTimeout(bindings.send(batch, context, controller.signal), 'evidence_send').finally(() =>
      controller.abort(),
    );
    if (!isPlainObject(answer) || answer.success !== true || !Array.isArray(answer.accepted)) return;
    const inBatch = new Set(batch.map((event) => event.event_id));
    const accepted = answer.accepted.filter((id): id is string => typeof id === 'string' && inBatch.has(id));
    if (accepted.length === 0) return;

    local.remove(accepted);
    if (durable) {
      const acknowledged = Promise.resolve().then(() => durable.acknowledge(accepted));
      await withStageTimeout(acknowledged, 'evidence_ack').catch(ignore);
    }
    for (const id of accepted) pending.delete(id);
  };

  const flush = async () => {
    if (running) return;
    running = flushOnce()
      .catch(() => {
        // The events stay where they are and go out with a later flush.
      })
      .finally(() => {
        running = null;
      });
    await running;
  };

  const deliver = async (rounds = 3) => {
    for (let round = 0; round < rounds; round += 1) {
      while (running) await running;
      if (pending.size === 0) return;
      await flush();
    }
  };

  const record = (event: TerminalCheckoutEvent) => {
    const valid = isValidCheckoutEvent(event) ? event : withoutOrderRefs(event);
    if (!isValidCheckoutEvent(valid)) return;
    pending.set(valid.event_id, valid);
    if (!(durable && isEvictableState(valid.state))) local.put(valid);
    if (durable) void putNatively(valid);
    void flush();
  };

  return { record, flush, deliver };
}
