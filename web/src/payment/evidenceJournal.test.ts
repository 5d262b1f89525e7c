import type { CheckoutEvidenceBindings, EvidenceDurableStore, TerminalCheckoutEvent } from '../native/checkoutEvidence';
import { flushPromises, useFakeClock } from '../testkit/fakeClock';
import { createEvidenceJournal } from './evidenceJournal';

const PREFIX = 'pos_hq_payment_event:';
const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const uuid = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

const event = (n: number, fields: Partial<TerminalCheckoutEvent> = {}): TerminalCheckoutEvent => ({
  event_id: uuid(n),
  attempt_id: uuid(100_000 + n),
  store_id: STORE,
  channel: 'pos',
  method: 'credit',
  state: 'timeout',
  amount: 1000,
  occurred_at: new Date(Date.UTC(2025, 2, 14, 0, 0, 0, n)).toISOString(),
  ...fields,
});

type Send = CheckoutEvidenceBindings['send'];

function setup({ send, durableStore = null, paired = true }: { send: Send; durableStore?: EvidenceDurableStore | null; paired?: boolean }) {
  const bindings: CheckoutEvidenceBindings = {
    storage: localStorage,
    keyPrefix: PREFIX,
    readContext: () => (paired ? { storeId: STORE, deviceOrderToken: 'token' } : { storeId: null, deviceOrderToken: null }),
    durableStore,
    send: vi.fn(send),
  };
  return { journal: createEvidenceJournal(bindings), send: bindings.send as ReturnType<typeof vi.fn> };
}

const acceptAll: Send = async (events) => ({ success: true, accepted: events.map((sent) => sent.event_id) });
const localIds = () => Object.keys(localStorage).filter((key) => key.startsWith(PREFIX) && !key.includes('quarantine:'));
const sentIds = (send: ReturnType<typeof vi.fn>, call = 0) =>
  (send.mock.calls[call]![0] as TerminalCheckoutEvent[]).map((sent) => sent.event_id);

describe('evidence journal', () => {
  it('records valid events, keeps them locally until accepted, and drops what no rule can save', async () => {
    const held: Array<(answer: unknown) => void> = [];
    const { journal, send } = setup({
      send: (events, context, signal) => (held.length === 0 ? new Promise((resolve) => held.push(resolve)) : acceptAll(events, context, signal)),
    });
    journal.record(event(1));
    journal.record(event(2, { client_order_id: 'not-a-uuid', order_id: uuid(7) }));
    journal.record(event(3, { store_id: '' }));
    await flushPromises();
    expect(send).toHaveBeenCalledTimes(1);
    expect(localIds()).toHaveLength(2);
    expect(JSON.parse(localStorage.getItem(PREFIX + uuid(2))!)).not.toHaveProperty('order_id');

    held[0]!({ success: true, accepted: [uuid(1)] });
    await flushPromises();
    expect(localIds()).toEqual([PREFIX + uuid(2)]);
    await journal.flush();
    expect(sentIds(send, 1)).toEqual([uuid(2)]);
  });

  it.each([
    ['ids outside the batch', { success: true, accepted: [uuid(9), 7, null] }],
    ['no success', { success: false, accepted: [uuid(1)] }],
    ['no list', { success: true, accepted: uuid(1) }],
    ['nothing at all', null],
  ])('removes nothing on an answer with %s', async (_, answer) => {
    const { journal } = setup({ send: async () => answer });
    journal.record(event(1));
    await journal.flush();
    expect(localIds()).toEqual([PREFIX + uuid(1)]);
  });

  it('sends nothing without a paired store and device token', async () => {
    const { journal, send } = setup({ send: acceptAll, paired: false });
    journal.record(event(1));
    await journal.flush();
    expect(send).not.toHaveBeenCalled();
  });

  it('sends the oldest 50 at a time, one flush at a time, quarantining malformed entries on the way', async () => {
    const { journal, send } = setup({ send: acceptAll });
    for (let n = 120; n >= 1; n -= 1) localStorage.setItem(PREFIX + uuid(n), JSON.stringify(event(n)));
    localStorage.setItem(PREFIX + uuid(500), '{"event_id":');
    const first = journal.flush();
    const second = journal.flush();
    await Promise.all([first, second]);
    expect(send).toHaveBeenCalledTimes(1);
    expect(sentIds(send)).toEqual(Array.from({ length: 50 }, (_, i) => uuid(i + 1)));
    await journal.flush();
    await journal.flush();
    await journal.flush();
    expect(send.mock.calls.map((call) => (call[0] as unknown[]).length)).toEqual([50, 50, 20]);
    expect(localIds()).toEqual([]);
    expect(localStorage.getItem(`${PREFIX}quarantine:${uuid(500)}`)).toBe('{"event_id":');
  });

  it('delivers what is pending: after the flush already running, until none is left, a few tries at most', async () => {
    const held: Array<(answer: unknown) => void> = [];
    const { journal, send } = setup({
      send: (events, context, signal) => (held.length === 0 ? new Promise((resolve) => held.push(resolve)) : acceptAll(events, context, signal)),
    });
    journal.record(event(1));  // starts a flush that hangs on its answer
    await flushPromises();
    journal.record(event(2));  // steps aside: a flush is running
    let delivered = false;
    const delivery = journal.deliver().then(() => (delivered = true));
    await flushPromises();
    expect(delivered).toBe(false);
    held[0]!({ success: true, accepted: [uuid(1)] });
    await delivery;
    expect(send.mock.calls.map((_, call) => sentIds(send, call))).toEqual([[uuid(1)], [uuid(2)]]);
    expect(localIds()).toEqual([]);

    const refusing = setup({ send: async () => ({ success: false }) });
    refusing.journal.record(event(3));
    await refusing.journal.deliver(3);
    expect(refusing.send.mock.calls.length).toBeLessThanOrEqual(4);
    expect(localIds()).toEqual([PREFIX + uuid(3)]);
  });

  it('gives up a hanging send after 10 s, aborting it, and keeps the events', async () => {
    const clock = useFakeClock();
    let signal: AbortSignal | undefined;
    const { journal } = setup({
      send: (_events, _context, abort) => {
        signal = abort;
        return new Promise(() => undefined);
      },
    });
    journal.record(event(1));
    await clock.advance(10_000);
    expect(signal?.aborted).toBe(true);
    expect(localIds()).toEqual([PREFIX + uuid(1)]);
  });

  describe('with the native journal', () => {
    function nativeJournal(listed: unknown = []) {
      const stored = new Map<string, unknown>();
      const durable = {
        put: vi.fn(async (sent: TerminalCheckoutEvent) => stored.set(sent.event_id, sent)),
        list: vi.fn(async () => listed),
        acknowledge: vi.fn(async () => null),
      };
      return { durable, stored };
    }

    it('keeps requested and approved events only natively and in memory, and acknowledges what was accepted', async () => {
      const { durable } = nativeJournal();
      const { journal, send } = setup({ send: acceptAll, durableStore: durable as unknown as EvidenceDurableStore });
      journal.record(event(1, { state: 'requested' }));
      journal.record(event(2, { state: 'approved' }));
      journal.record(event(3, { state: 'timeout' }));
      expect(localIds()).toEqual([PREFIX + uuid(3)]);
      // The first recording started the flush that carries all three.
      await vi.waitFor(() => expect(durable.acknowledge).toHaveBeenCalled());
      // Recorded, then made sure of again before the send (the native journal takes a repeat as stored).
      expect(durable.put.mock.calls.map(([put]) => put.event_id)).toEqual([uuid(1), uuid(2), uuid(3), uuid(1), uuid(2), uuid(3)]);
      expect(send).toHaveBeenCalled();
      expect(localIds()).toEqual([]);
      expect(durable.acknowledge).toHaveBeenLastCalledWith(expect.arrayContaining([uuid(1), uuid(2), uuid(3)]));
    });

    it('sends events that only the native journal still holds, and survives a list of any shape', async () => {
      const kept = event(4, { state: 'approved' });
      const { durable } = nativeJournal([kept, { event_id: uuid(5), amount: 'x' }, 'garbage', { ...event(6), store_id: uuid(8) }]);
      const { journal, send } = setup({ send: acceptAll, durableStore: durable as unknown as EvidenceDurableStore });
      await journal.flush();
      expect(sentIds(send)).toEqual([uuid(4)]);
      expect(durable.put).toHaveBeenCalledWith(kept);
      durable.list.mockResolvedValueOnce({ not: 'a list' } as never);
      await expect(journal.flush()).resolves.toBeUndefined();
    });

    it('limits a hanging native write to 10 s and sends anyway', async () => {
      const clock = useFakeClock();
      const durable = {
        put: vi.fn(() => new Promise(() => undefined)),
        list: vi.fn(async () => []),
        acknowledge: vi.fn(async () => null),
      };
      const { journal, send } = setup({ send: acceptAll, durableStore: durable as unknown as EvidenceDurableStore });
      journal.record(event(1, { state: 'approved' }));
      await clock.advance(9_999);
      expect(send).not.toHaveBeenCalled();
      await clock.advance(1);
      expect(sentIds(send)).toEqual([uuid(1)]);
    });
  });
});
