import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { readReceiptDisplaySettings } from '../printing/printSettings';
import { render } from '../testkit/render';
import { ReceiptDisplayTab, receiptPreviewLines } from './ReceiptDisplayTab';

describe('receipt display tab', () => {
  it.each([
    ['full', false, false, ['미렐룬드 라떼', '4,500원', '▶ ICED, 샷추가']],
    ['masked', false, false, ['미***', '9,000']],
    ['hidden', true, false, ['상품']],
    ['full', false, true, ['미렐룬드 라떼', '2개']],
  ] as const)('previews %s names (options hidden %s, prices hidden %s)', (menuNameMode, hideOptions, hideItemPrices, parts) => {
    const text = receiptPreviewLines({ menuNameMode, hideOptions, hideItemPrices }).join('\n');
    for (const part of parts) expect(text).toContain(part);
    expect(text.includes('▶')).toBe(!hideOptions);
    expect(text.includes('4,500원')).toBe(!hideItemPrices);
    if (menuNameMode !== 'full') expect(text).not.toContain('미렐룬드');
  });

  it('stores the whole record at each change and shows it was saved', async () => {
    const { container } = await render(<ReceiptDisplayTab />);
    const masked = container.querySelector<HTMLInputElement>('input[value="masked"]')!;
    await act(async () => masked.click());
    const prices = [...container.querySelectorAll<HTMLInputElement>('input[type="checkbox"]')][1]!;
    await act(async () => prices.click());
    expect(readReceiptDisplaySettings()).toEqual({ menuNameMode: 'masked', hideOptions: false, hideItemPrices: true });
    expect(container.textContent).toContain('저장됨');
    expect(container.querySelector('.receipt-preview')!.textContent).toContain('미***');
  });
});
