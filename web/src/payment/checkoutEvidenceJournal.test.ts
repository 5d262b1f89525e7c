import { supabase } from '../db/client';
import { fakeOf } from '../testkit/fakeDb';
import { storePairing, TEST_DEVICE_TOKEN, TEST_STORE_ID } from '../testkit/pairing';
import { flushCheckoutEvidence, recordCheckoutEvent } from './checkoutEvidenceJournal';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());

const evidenceKeys = () => Object.keys(localStorage).filter((key) => key.startsWith('pos_hq_payment_event:'));

describe("the page's evidence journal", () => {
  it('records an event and reports it to headquarters, forgetting it once accepted', async () => {
    storePairing();
    const db = fakeOf(supabase).onRpc('report_terminal_checkout_events', (args) => ({
      data: { success: true, accepted: (args.p_events as Array<{ event_id: string }>).map((event) => event.event_id) },
      error: null,
    }));
    recordCheckoutEvent('timeout', 4500, 'credit', { approval_no: '30012345', checkout_attempt_id: null });
    expect(evidenceKeys()).toHaveLength(1);
    await vi.waitFor(() => expect(evidenceKeys()).toEqual([]));
    const [call] = db.callsOf('report_terminal_checkout_events');
    expect(call).toMatchObject({
      p_store_id: TEST_STORE_ID,
      p_channel: 'pos',
      p_device_order_token: TEST_DEVICE_TOKEN,
      p_events: [{ state: 'timeout', amount: 4500, method: 'credit', store_id: TEST_STORE_ID, approval_no: '30012345' }],
    });
    await expect(flushCheckoutEvidence()).resolves.toBeUndefined();
  });

  it('keeps an event whose report fails for a later flush', async () => {
    storePairing();
    fakeOf(supabase).onRpc('report_terminal_checkout_events', { data: null, error: { code: '42501', message: 'VALID_PAIRED_DEVICE_REQUIRED' } });
    recordCheckoutEvent('late_approved', 4500, 'credit');
    await flushCheckoutEvidence();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(evidenceKeys()).toHaveLength(1);
  });
});
