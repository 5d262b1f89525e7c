import { PagerDialog } from './PagerDialog';
import {
  BELL_SAVE_FAILED,
  PAGER_DISABLED_PENDING_PRESERVED,
  PAGER_INPUT_ERROR,
  PAGER_SAVE_RETRY,
  POS_OPERATOR_PROOF_REQUIRED,
  readPendingPagerInput,
  savePagerNumber,
  STORE_CONTEXT_MISMATCH,
  storePendingPagerInput,
  type PagerSaveContext,
} from './pagerInput';
import { press, render, textOf, typeInto } from '../testkit/render';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const ORDER = '5b1c0de0-0000-4000-8000-0000000000f1';
const pending = { storeId: STORE, orderId: ORDER, orderNumber: 'P-012', offline: false };

function context(answer: unknown, fields: Partial<PagerSaveContext> = {}) {
  const rpc = vi.fn(async () => ({ data: answer, error: null }));
  const setOfflinePagerNumber = vi.fn(async () => undefined);
  return {
    rpc,
    setOfflinePagerNumber,
    context: {
      storeId: STORE,
      staffId: 'staff',
      operatorToken: 'op',
      operatorExpiresAt: new Date(Date.now() + 60_000).toISOString(),
      deviceOrderToken: 'dot',
      deviceId: 'dev',
      readPagerFlag: async () => true,
      rpc,
      setOfflinePagerNumber,
      ...fields,
    } as PagerSaveContext,
  };
}

describe('saving a pager number', () => {
  it.each([
    ['a save confirmed for that number', { success: true, pager_number: 7, table_number: '7' }, null],
    ['a save with another table number', { success: true, pager_number: 7, table_number: '8' }, BELL_SAVE_FAILED],
    ['a refused save', { success: false, error: 'ORDER_NOT_FOUND' }, BELL_SAVE_FAILED],
  ])('%s', async (_, answer, failure) => {
    const { context: ctx, rpc } = context(answer);
    const saving = savePagerNumber(pending, 7, ctx);
    if (failure) await expect(saving).rejects.toThrow(failure);
    else await expect(saving).resolves.toBeUndefined();
    expect(rpc).toHaveBeenCalledWith('terminal_set_pager_number', expect.objectContaining({ p_order_id: ORDER, p_pager_number: 7 }));
  });

  it.each([
    ['another store', { storeId: 'other' }, STORE_CONTEXT_MISMATCH],
    ['no operator session', { operatorToken: null }, POS_OPERATOR_PROOF_REQUIRED],
    ['an expired operator session', { operatorExpiresAt: '2000-01-01T00:00:00Z' }, POS_OPERATOR_PROOF_REQUIRED],
    ['pagers switched off', { readPagerFlag: async () => false }, PAGER_DISABLED_PENDING_PRESERVED],
  ])('refuses with %s', async (_, fields, failure) => {
    const { context: ctx, rpc } = context({ success: true }, fields);
    await expect(savePagerNumber(pending, 7, ctx)).rejects.toThrow(failure);
    expect(rpc).not.toHaveBeenCalled();
  });

  it('writes an offline order\'s number into the queued order, and saves nothing online for no number', async () => {
    const { context: ctx, rpc, setOfflinePagerNumber } = context({ success: true });
    await savePagerNumber({ ...pending, offline: true }, null, ctx);
    expect(setOfflinePagerNumber).toHaveBeenCalledWith(STORE, ORDER, null);
    await savePagerNumber(pending, null, ctx);
    expect(rpc).not.toHaveBeenCalled();
  });

  it('shows a stored pending input of this store only', () => {
    storePendingPagerInput(pending);
    expect(readPendingPagerInput(STORE)).toEqual(pending);
    localStorage.setItem('pos_vibration_bell_pending:other', JSON.stringify({ ...pending, storeId: STORE }));
    expect(readPendingPagerInput('other')).toBeNull();
  });
});

describe('the pager dialog', () => {
  it.each(['0', '0000', '1a', ''])('refuses %j without saving', async (text) => {
    const save = vi.fn(async () => undefined);
    const { container } = await render(<PagerDialog pending={pending} save={save} onComplete={() => undefined} />);
    await typeInto(container.querySelector('input')!, text);
    await press(container, '확인 · 번호 저장');
    expect(textOf(container)).toContain(PAGER_INPUT_ERROR);
    expect(save).not.toHaveBeenCalled();
  });

  it('saves "07" as 7 from the keypad, and keeps the dialog with the retry text after a failed save', async () => {
    const save = vi.fn().mockRejectedValueOnce(new Error(BELL_SAVE_FAILED)).mockResolvedValue(undefined);
    const onComplete = vi.fn();
    const { container } = await render(<PagerDialog pending={pending} save={save} onComplete={onComplete} />);
    expect(textOf(container)).toContain('주문 P-012 · 결제 완료');
    await press(container, '0');
    await press(container, '7');
    await press(container, '확인 · 번호 저장');
    expect(textOf(container)).toContain(PAGER_SAVE_RETRY);
    expect(onComplete).not.toHaveBeenCalled();
    await press(container, '번호 저장 재시도');
    expect(save).toHaveBeenLastCalledWith(7);
    expect(onComplete).toHaveBeenCalledWith(7);
  });

  it('completes without a number', async () => {
    const onComplete = vi.fn();
    const { container } = await render(<PagerDialog pending={pending} save={async () => undefined} onComplete={onComplete} />);
    await press(container, '번호 없이 완료');
    expect(onComplete).toHaveBeenCalledWith(null);
  });
});
