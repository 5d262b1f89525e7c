import { act, useEffect } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { installFakeTerminalJournal } from '../testkit/fakeTerminalJournal';
import { render, textOf, waitFor } from '../testkit/render';
import { useSplitTender, type SplitTenderHooks } from './SplitTenderPanel';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());
vi.mock('../store/StoreConnectionProvider', () => ({ useStoreConnection: () => ({ resolvedStoreId: null }) }));

function Split(props: SplitTenderHooks) {
  const split = useSplitTender(props);
  useEffect(() => {
    void split.start();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return split.panel;
}

const button = (container: HTMLElement, text: string) => [...container.querySelectorAll('button')].find((element) => element.textContent?.includes(text))!;

describe('the split tender panel', () => {
  it('pays 1,000 and the rest in cash, and tells the dialog of the order once', async () => {
    installFakeTerminalJournal();
    const onEnd = vi.fn();
    const createOrder = vi.fn(async () => ({ success: true, orderNumber: 'A-3' }));
    const { container, unmount } = await render(
      <Split
        total={2800}
        clientOrderId="0d7c1e52-8a43-4f0e-9b1a-6c2d3e4f5a6b"
        fingerprint="mixed-f"
        createOrder={createOrder}
        onLineStart={vi.fn()}
        onEnd={onEnd}
        storeId="5b1c0de0-0000-4000-8000-000000000001"
        recoveryInProgress={() => false}
        noteApproval={vi.fn()}
        onReceiptIssued={vi.fn()}
        onReceiptCancelled={vi.fn()}
        deps={{ openDrawer: async () => null }}
      />,
    );
    await waitFor(() => textOf(container).includes('복합결제'));
    await act(async () => button(container, '1천원').click());
    await act(async () => button(container, '💵 현금').click());
    await waitFor(() => textOf(container).includes('1. 현금'));
    expect(textOf(container)).toContain('남은금액1,800원');
    await act(async () => button(container, '💵 현금').click());
    await waitFor(() => onEnd.mock.calls.length > 0);
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(onEnd).toHaveBeenCalledTimes(1);
    expect(onEnd).toHaveBeenCalledWith({ kind: 'created', result: { success: true, orderNumber: 'A-3' } });
    expect(createOrder).toHaveBeenCalledTimes(1);
    await unmount();
  });

  it('gives a paid card back on "복합결제 취소" and tells the dialog once that the split was cancelled', async () => {
    installFakeTerminalJournal();
    const onEnd = vi.fn();
    const cancel = vi.fn(async () => true);
    const approved = {
      success: true,
      error_code: null,
      approval_no: '30871925',
      transaction_id: 'T1',
      transaction_date: '261217103000',
      card_name: '신한카드',
      card_no: null,
      message: null,
      easy_pay_brand: null,
      raw_response: { SUC: '00', RS04: '0000', RQ01: 'D1', RQ07: '1000' },
    };
    const { container, unmount } = await render(
      <Split
        total={2800}
        clientOrderId="0d7c1e52-8a43-4f0e-9b1a-6c2d3e4f5a6b"
        fingerprint="mixed-f"
        createOrder={vi.fn()}
        onLineStart={vi.fn()}
        onEnd={onEnd}
        storeId="5b1c0de0-0000-4000-8000-000000000001"
        recoveryInProgress={() => false}
        noteApproval={vi.fn()}
        onReceiptIssued={vi.fn()}
        onReceiptCancelled={vi.fn()}
        deps={{
          openDrawer: async () => null,
          terminal: {
            isDesktopShell: () => true,
            preflight: async () => ({ needsUserAction: false, summary: '' }),
            requestCardPayment: async () => approved,
            resendLastTransaction: async () => approved,
            cancel,
            recordEvidence: () => undefined,
            now: () => Date.now(),
          },
        }}
      />,
    );
    await waitFor(() => textOf(container).includes('복합결제'));
    await act(async () => button(container, '1천원').click());
    await act(async () => button(container, '💳 카드').click());
    await waitFor(() => textOf(container).includes('1. 신용카드'));
    await act(async () => button(container, '복합결제 취소').click());
    await waitFor(() => onEnd.mock.calls.length > 0);
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(cancel).toHaveBeenCalledTimes(1);
    expect(onEnd.mock.calls).toEqual([[{ kind: 'cancelled' }]]);
    await unmount();
  });
});
