import type { TerminalCheckoutEvent } from '../native/checkoutEvidence';
import { createEvidenceLocalStore } from './evidenceLocalStore';

const PREFIX = 'pos_hq_payment_event:';
const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const uuid = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

const event = (n: number, state = 'timeout', storeId = STORE): TerminalCheckoutEvent => ({
  event_id: uuid(n),
  attempt_id: uuid(100_000 + n),
  store_id: storeId,
  channel: 'pos',
  method: 'credit',
  state,
  amount: 1000,
  occurred_at: new Date(Date.UTC(2025, 2, 14, 0, 0, 0, n)).toISOString(),
});

const liveKeys = () => Object.keys(localStorage).filter((key) => key.startsWith(PREFIX) && !key.includes('quarantine:'));
const store = () => createEvidenceLocalStore(localStorage, PREFIX);

describe('local evidence store', () => {
  it('lists the valid events of the store, oldest first, 50 at most, and quarantines what it cannot trust', () => {
    const local = store();
    for (let n = 60; n >= 1; n -= 1) local.put(event(n));
    local.put(event(61, 'timeout', '5b1c0de0-0000-4000-8000-000000000002'));
    localStorage.setItem(`${PREFIX}broken`, '{not json');
    localStorage.setItem(`${PREFIX}${uuid(900)}`, JSON.stringify(event(901)));
    localStorage.setItem(`${PREFIX}${uuid(902)}`, JSON.stringify({ ...event(902), amount: -5 }));

    const listed = local.list(STORE);
    expect(listed.map((listedEvent) => listedEvent.event_id)).toEqual(Array.from({ length: 50 }, (_, i) => uuid(i + 1)));
    expect(localStorage.getItem(`${PREFIX}quarantine:broken`)).toBe('{not json');
    expect(localStorage.getItem(`${PREFIX}quarantine:${uuid(900)}`)).toBe(JSON.stringify(event(901)));
    expect(localStorage.getItem(`${PREFIX}quarantine:${uuid(902)}`)).not.toBeNull();
    expect(liveKeys()).toHaveLength(61);
    expect(local.list(STORE)).toHaveLength(50);
  });

  it('evicts the oldest requested and approved events beyond 300 live keys', () => {
    const local = store();
    for (let n = 1; n <= 290; n += 1) local.put(event(n));
    for (let n = 291; n <= 300; n += 1) local.put(event(n, 'approved'));
    localStorage.setItem(`${PREFIX}quarantine:old`, 'kept');
    local.put(event(301, 'approved'));
    expect(liveKeys()).toHaveLength(300);
    expect(localStorage.getItem(PREFIX + uuid(291))).toBeNull();
    expect(localStorage.getItem(PREFIX + uuid(292))).not.toBeNull();
    expect(localStorage.getItem(PREFIX + uuid(301))).not.toBeNull();
    expect(localStorage.getItem(`${PREFIX}quarantine:old`)).toBe('kept');
  });

  it('never evicts other states: with 300 of them a new approval is not kept, a new time-out is', () => {
    const local = store();
    for (let n = 1; n <= 300; n += 1) local.put(event(n));
    local.put(event(301, 'approved'));
    expect(localStorage.getItem(PREFIX + uuid(301))).toBeNull();
    local.put(event(302, 'timeout'));
    expect(liveKeys()).toHaveLength(301);
  });

  it('goes on without storage and ignores a full one', () => {
    expect(() => createEvidenceLocalStore(null, PREFIX).put(event(1))).not.toThrow();
    expect(createEvidenceLocalStore(null, PREFIX).list(STORE)).toEqual([]);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => store().put(event(1))).not.toThrow();
  });
});
