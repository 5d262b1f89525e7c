import type { TerminalCheckoutEvent } from '../native/checkoutEvidence';
import { isValidCheckoutEvent, withoutOrderRefs } from './evidenceEvent';

const ID = '11111111-2222-4333-8444-555555555555';
const valid: TerminalCheckoutEvent = {
  event_id: ID,
  attempt_id: '21111111-2222-4333-8444-555555555555',
  store_id: '5B1C0DE0-0000-4000-8000-000000000001',
  channel: 'pos',
  method: 'credit',
  state: 'approved',
  amount: 4500,
  occurred_at: '2025-03-14T01:02:03.456Z',
  approval_no: '9'.repeat(64),
  transaction_id: '',
  client_order_id: ID,
};

describe('evidence event rules', () => {
  it.each([
    ['the full event (store id in capitals, empty transaction id)', {}],
    ['a time without milliseconds', { occurred_at: '2025-03-14T01:02:03Z' }],
    ['the largest amount', { amount: 2_147_483_647 }],
    ['a kiosk event of state length 128', { channel: 'kiosk', state: 's'.repeat(128) }],
  ])('accepts %s', (_, change) => {
    expect(isValidCheckoutEvent({ ...valid, ...change })).toBe(true);
  });

  it.each([
    ['an event id that is no UUID', { event_id: 'evt-1' }],
    ['an empty store id (no pairing)', { store_id: '' }],
    ['another channel', { channel: 'web' }],
    ['an empty method', { method: '' }],
    ['a method of 33 characters', { method: 'm'.repeat(33) }],
    ['a state of 129 characters', { state: 's'.repeat(129) }],
    ['a negative amount', { amount: -1 }],
    ['an amount over 2,147,483,647', { amount: 2_147_483_648 }],
    ['a fractional amount', { amount: 1.5 }],
    ['an amount as text', { amount: '4500' }],
    ['a local time', { occurred_at: '2025-03-14T10:02:03.456+09:00' }],
    ['a day that does not exist', { occurred_at: '2025-02-30T01:02:03.000Z' }],
    ['two digits of milliseconds', { occurred_at: '2025-03-14T01:02:03.45Z' }],
    ['an approval number of 65 characters', { approval_no: '9'.repeat(65) }],
    ['a transaction date of 33 characters', { transaction_date: '2'.repeat(33) }],
    ['an approval number that is null', { approval_no: null }],
    ['an order id that is no UUID', { order_id: 'order-1' }],
  ])('refuses %s', (_, change) => {
    expect(isValidCheckoutEvent({ ...valid, ...change })).toBe(false);
  });

  it.each([null, 'text', [], 42])('refuses %j', (value) => {
    expect(isValidCheckoutEvent(value)).toBe(false);
  });

  it('drops only the order references', () => {
    const { client_order_id: _dropped, ...rest } = valid;
    expect(withoutOrderRefs({ ...valid, order_id: ID })).toEqual(rest);
  });
});
