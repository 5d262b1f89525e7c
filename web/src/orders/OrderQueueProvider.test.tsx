import { requestIdentifierInput } from '../native/terminal';
import type { ReversalDeps } from '../refunds/reversal';
import { useFakeClock } from '../testkit/fakeClock';
import { createPageReversal } from './OrderQueueProvider';

vi.mock('../native/terminal', async (original) => ({
  ...(await original<typeof import('../native/terminal')>()),
  requestIdentifierInput: vi.fn(() => new Promise(() => undefined)),
}));

it("leaves a refund's cash receipt identifier entry to the terminal's own prompt time, with no outer limit", async () => {
  const clock = useFakeClock();
  const reversal = createPageReversal(() => ({ storeId: null, deviceOrderToken: null, operatorToken: null, deviceId: 'pos-1', staffId: null, staffName: '' }));
  const deps = (reversal as unknown as { deps: ReversalDeps }).deps;
  let settled = false;
  void deps.requestIdentifierInput('현금영수증 취소 원번호를 입력해 주세요 (1/1)', 60).finally(() => (settled = true));
  await clock.advance(180_000);
  expect(settled).toBe(false);
  expect(requestIdentifierInput).toHaveBeenCalledWith('현금영수증 취소 원번호를 입력해 주세요 (1/1)', 60);
});
