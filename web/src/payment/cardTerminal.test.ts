import { describe, expect, it, vi } from 'vitest';
import { cardTerminal } from './cardTerminal';

const recorded = vi.hoisted(() => [] as Array<{ state: string; method: string }>);
vi.mock('./checkoutEvidenceJournal', () => ({
  recordCheckoutEvent: (state: string, _amount: number, method: string) => recorded.push({ state, method }),
}));

describe("the card road's evidence", () => {
  it.each([
    ['checkout_io_timeout', 'card'],
    ['preparation_timeout', 'card'],
    ['detached_result', 'credit'],
  ])('%s is recorded with the method %s', (state, method) => {
    recorded.length = 0;
    cardTerminal.recordEvidence(state, 4500, null);
    expect(recorded).toEqual([{ state, method }]);
  });
});
