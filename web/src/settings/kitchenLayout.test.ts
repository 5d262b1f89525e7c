import { describe, expect, it } from 'vitest';
import { DEFAULT_KITCHEN_LAYOUT, kitchenPreviewLines } from './kitchenLayout';

const shown = (lines: ReturnType<typeof kitchenPreviewLines>) => lines.map((line) => `${line.size}${line.bold ? '!' : ''} ${line.text}`);

describe('kitchen ticket preview', () => {
  it('draws the sample ticket at the default sizes with its separators', () => {
    expect(shown(kitchenPreviewLines(DEFAULT_KITCHEN_LAYOUT))).toEqual([
      'double! [ 주방 주문 ]',
      'double! [포장]',
      `normal ${'-'.repeat(34)}`,
      'double_height! [ICE] 아메리카노 x2',
      'double!   → 샷추가',
      'double!   → 시럽 추가',
      `normal ${'- '.repeat(17)}`,
      'double_height! [HOT] 카페라떼 x1',
      'double!   → L',
      'double!   → 두유 변경',
      `normal ${'-'.repeat(34)}`,
      'quad! SAMPLE-99',
      'double_height 14:32:08',
    ]);
  });

  it('leaves out hidden elements and separators, but never the menu or the order number', () => {
    const lines = kitchenPreviewLines({
      ...DEFAULT_KITCHEN_LAYOUT,
      title_size: 'hide',
      option_size: 'hide',
      time_size: 'hide',
      menu_size: 'hide',
      order_no_size: 'hide',
      show_separator: false,
    });
    expect(shown(lines)).toEqual(['double! [포장]', 'normal! [ICE] 아메리카노 x2', 'normal! [HOT] 카페라떼 x1', 'normal! SAMPLE-99']);
  });
});
