import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PaymentResult } from '../native/types';
import { press, render, textOf, typeInto, waitFor, type Rendered } from '../testkit/render';
import { MANUAL_TOO_SHORT, SimplePayDialog } from './SimplePayDialog';
import type { SimplePayTerminal } from './simplePayFlow';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());
vi.mock('../store/StoreConnectionProvider', () => ({ useStoreConnection: () => ({ resolvedStoreId: null }) }));

const answer = (changes: Partial<PaymentResult>): PaymentResult => ({
  success: false,
  error_code: null,
  approval_no: null,
  transaction_id: null,
  transaction_date: null,
  card_name: null,
  card_no: null,
  message: null,
  easy_pay_brand: null,
  raw_response: null,
  ...changes,
});

let shown: Rendered | null = null;
afterEach(async () => {
  await shown?.unmount();
  shown = null;
});

async function payByTypedNumber(result: PaymentResult) {
  const terminal: SimplePayTerminal = {
    isDesktopShell: () => true,
    preflight: async () => ({ needsUserAction: false, summary: '' }),
    requestSimplePayment: vi.fn(async () => result),
    requestTapPayment: vi.fn(async () => result),
    resendLastTransaction: async () => answer({ error_code: 'NONE' }),
    recordEvidence: () => undefined,
    now: () => Date.now(),
    sleep: async () => undefined,
  };
  const onBlocked = vi.fn();
  shown = await render(
    <SimplePayDialog
      open
      amount={4500}
      productionCompatibility
      dispatchGeneration={1}
      isDispatchSessionActive={() => true}
      onComplete={vi.fn()}
      onCancel={vi.fn()}
      onBlocked={onBlocked}
      terminal={terminal}
    />,
  );
  const { container } = shown;
  const brand = [...container.querySelectorAll('button')].find((button) => button.textContent?.includes('네이버페이'))!;
  await act(async () => brand.click());
  await press(container, '결제번호 직접 입력');
  const field = container.querySelector<HTMLInputElement>('input[aria-label="결제번호"]')!;
  await typeInto(field, '12345');
  await press(container, '결제');
  expect(textOf(container)).toContain(MANUAL_TOO_SHORT);
  await typeInto(field, '1234-5678-9012');
  expect(field.value).toBe('123456789012');
  await press(container, '결제');
  await waitFor(() => textOf(container).includes('결제 실패'));
  return { container, onBlocked, terminal };
}

const buttons = (container: HTMLElement) => [...container.querySelectorAll('button')].map((button) => button.textContent?.trim());

describe('the simple-pay dialog after a failed payment', () => {
  it.each([
    ['a definite decline offers another try', answer({ error_code: '8326', message: '한도초과' }), '한도초과', ['다시 시도', '취소'], false],
    [
      'an outcome nobody can settle offers only cancel',
      answer({ error_code: 'TERMINAL_CHECKOUT_TIMEOUT', message: '결제 결과를 확인하지 못했습니다.' }),
      '결제 결과를 확인하지 못했습니다.',
      ['취소'],
      true,
    ],
  ])('%s', async (_, result, message, offered, blocked) => {
    const { container, onBlocked, terminal } = await payByTypedNumber(result);
    expect(terminal.requestSimplePayment).toHaveBeenCalledWith(4500, '123456789012', null);
    expect(textOf(container)).toContain(message);
    expect(buttons(container)).toEqual(offered);
    expect(onBlocked).toHaveBeenCalledTimes(blocked ? 1 : 0);
  });
});
