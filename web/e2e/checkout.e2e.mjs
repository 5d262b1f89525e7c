// A card request through the interface's checkout wrapper, end to end: the
// request reaches the card agent byte for byte, its answer comes back
// confirmed with the attempt and the store, and its evidence reaches the
// stand-in. An approval that comes back after the checkout's 130 s limit is
// cancelled at the terminal exactly once.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { approvalReply, startHarness, waitUntil } from './harness/index.mjs';
import { pair, SEED } from './harness/session.mjs';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
let harness;
let page;

const approval = (approvalNo, amount) =>
  approvalReply({
    SUC: '00',
    RS04: '0000',
    RS09: approvalNo,
    RS08: `2412170${approvalNo.slice(-5)}`,
    RS07: '241217103000',
    RQ07: amount.toLocaleString('en-US'),
    RQ04: '536148******7788',
    RS12: '신한카드',
    MSG: '정상승인',
  });

/** The stand-in's evidence states of one checkout attempt, in the order they happened. */
const evidenceStates = (attemptId) =>
  harness.standIn
    .rows(`select state from public.terminal_checkout_events where attempt_id = '${attemptId}' order by occurred_at, state`)
    .map((row) => row.state);

async function evidenceOf(attemptId, states) {
  return waitUntil(
    async () => {
      await page.evaluate(() => window.probe.flushCheckoutEvidence());
      const found = evidenceStates(attemptId);
      return states.every((state) => found.includes(state)) && found;
    },
    `evidence ${states.join(', ')}`,
    30_000,
    500,
  );
}

beforeAll(async () => {
  harness = await startHarness({ agent: { replies: [approval('30871925', 15000)] } });
  page = await harness.open('/');
  await pair(page);
  // The window's start preflight ends before the page is left, so none of its steps is cut off.
  await waitUntil(() => harness.logged('[KICC] 부팅 점검'), 'the start preflight to end', 30_000);
  await page.goto(`${harness.shell.origin}/e2e/probe/index.html`);
  await page.waitForFunction(() => Boolean(window.probe));
});

afterAll(async () => {
  await harness?.stop();
});

describe('a card request through the checkout wrapper', () => {
  it('reaches the agent byte for byte and comes back confirmed', async () => {
    const result = await page.evaluate(() =>
      window.probe.requestCardPayment({ amount: 15000, payment_method: 'credit', installment: 0 }),
    );
    expect(result).toMatchObject({
      success: true,
      error_code: null,
      approval_no: '30871925',
      card_name: '신한카드',
      card_no: '536148******7788',
      message: '결제 승인 완료',
      checkout_store_id: SEED.storeId,
    });
    expect(result.checkout_attempt_id).toMatch(UUID);
    // The window's start preflight asked the agent's status page before; the request is the only REQ.
    expect(harness.agent.targets().filter((target) => target.includes('REQ='))).toEqual([
      '/?callback=kiosk_cb&REQ=D1^^15000^00^^^^^^^^90^A^^^^^^^^^^^^^^^^^^^^^^^^',
    ]);
    // "requested" and "approved" live in the native journal until headquarters takes them.
    expect(await evidenceOf(result.checkout_attempt_id, ['requested', 'approved'])).toHaveLength(2);
  });

  it('cancels an approval that arrives after the time limit exactly once', async () => {
    await page.clock.install();
    await page.reload();
    await page.waitForFunction(() => Boolean(window.probe));
    // The terminal answers 4 s after the request; the page's clock passes the 130 s limit before that.
    await harness.agent.push({ ...approval('40112233', 8000), delay_ms: 4000 });
    await harness.agent.push(approvalReply({ SUC: '00', RS04: '0000', RS09: '50990011', RS08: '241217099001', RS07: '241217103500', MSG: '취소승인' }));
    await page.evaluate(() => {
      window.pending = window.probe.requestCardPayment({ amount: 8000, payment_method: 'credit', installment: 0 });
    });
    await waitUntil(() => harness.agent.requestsOfKind('D1').length === 2, 'the second approval request');
    await page.clock.runFor(130_000);
    const timedOut = await page.evaluate(() => window.pending);
    expect(timedOut).toMatchObject({ success: false, error_code: 'TERMINAL_CHECKOUT_TIMEOUT' });
    expect(timedOut.message).not.toContain('다시 결제하거나');

    await waitUntil(() => harness.agent.requestsOfKind('D4').length === 1, 'the cancellation', 30_000);
    const [cancellation] = harness.agent.requestsOfKind('D4');
    expect(cancellation[2]).toBe('8000');
    expect(cancellation).toContain('40112233');
    expect(
      await evidenceOf(timedOut.checkout_attempt_id, ['requested', 'timeout', 'late_approved', 'detached_result_auto_cancelled']),
    ).toHaveLength(4);
    // Nothing is left to adopt, and no second cancellation follows.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    expect(harness.agent.requestsOfKind('D4')).toHaveLength(1);
    expect(await page.evaluate(() => window.probe.readOrphanApproval())).toBeNull();
  });
});
