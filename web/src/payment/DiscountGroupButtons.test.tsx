import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { render } from '../testkit/render';
import { DiscountGroupButtons } from './DiscountGroupButtons';

const groups = [
  { id: 'g1', name: '미렐룬드 오피스', icon_emoji: '🏢' },
  { id: 'g2', name: '시범 학교', icon_image_url: 'https://example.test/icon.png' },
  { id: 'g3', name: '이름만' },
  { name: 'id 없음' },
];

describe('the group discount buttons of the tender choice', () => {
  it('shows one button per group with its icon, and the applied one clears it while the others open their dialog', async () => {
    const onOpen = vi.fn();
    const onClear = vi.fn();
    const { container, unmount } = await render(
      <DiscountGroupButtons groups={groups} applied={{ groupId: 'g1', discount: 5000 }} onOpen={onOpen} onClear={onClear} />,
    );
    const buttons = [...container.querySelectorAll('button')];
    expect(buttons.map((button) => button.textContent)).toEqual(['🏢미렐룬드 오피스✓ -5,000원 (해제)', '시범 학교', '🏷️이름만']);
    expect(buttons[1]!.querySelector('img')?.getAttribute('src')).toBe('https://example.test/icon.png');
    await act(async () => buttons[0]!.click());
    await act(async () => buttons[2]!.click());
    expect(onClear).toHaveBeenCalledOnce();
    expect(onOpen).toHaveBeenCalledWith(groups[2]);
    await unmount();
  });

  it('shows nothing without groups', async () => {
    const { container, unmount } = await render(<DiscountGroupButtons groups={[]} applied={null} onOpen={vi.fn()} onClear={vi.fn()} />);
    expect(container.innerHTML).toBe('');
    await unmount();
  });
});
