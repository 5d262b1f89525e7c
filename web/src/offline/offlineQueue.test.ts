import { describe, expect, it, vi } from 'vitest';
import { recordCheckoutEvent } from '../payment/checkoutEvidenceJournal';
import { keepOfflineOrderEvidence } from './offlineQueue';

vi.mock('../payment/checkoutEvidenceJournal', () => ({ recordCheckoutEvent: vi.fn() }));

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const ORDER = '0d7c1e52-8a43-4f0e-9b1a-6c2d3e4f5a6b';

describe('an order kept as evidence', () => {
  it.each([
    [
      'a card order',
      { id: ORDER, createdAt: 't', syncAttempts: 0, params: { storeId: STORE, total: 4500, paymentMethod: 'card', cardInfo: { kicc_terminal: { approval_no: '30871925', transaction_id: 'T1' } } } },
      [4500, 'card', { approval_no: '30871925', transaction_id: 'T1', transaction_date: undefined }, STORE, { clientOrderId: ORDER }],
    ],
    [
      'an entry that could not be read',
      { id: 'unreadable:fnv1a32:0:1', createdAt: '', syncAttempts: 0, params: {} },
      [0, 'unknown', { approval_no: undefined, transaction_id: undefined, transaction_date: undefined }, null, { clientOrderId: null }],
    ],
  ])('records %s with what it knows', (_, entry, [amount, method, result, storeId, refs]) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    keepOfflineOrderEvidence('offline_prepaid_order_dropped', entry);
    expect(recordCheckoutEvent).toHaveBeenLastCalledWith('offline_prepaid_order_dropped', amount, method, result, null, storeId, refs);
  });
});
