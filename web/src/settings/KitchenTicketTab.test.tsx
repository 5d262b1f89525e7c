import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { installFakeBridge } from '../testkit/fakeBridge';
import { press, render, settle } from '../testkit/render';
import { KitchenTicketTab } from './KitchenTicketTab';
import { DEFAULT_KITCHEN_LAYOUT } from './kitchenLayout';

const choose = (select: HTMLSelectElement, value: string) =>
  act(async () => {
    select.value = value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });

describe('kitchen ticket tab', () => {
  it('saves the whole layout on each change and keeps a choice whose save failed', async () => {
    const bridge = installFakeBridge()
      .answer('get_kitchen_ticket_layout', DEFAULT_KITCHEN_LAYOUT)
      .answer('set_kitchen_ticket_layout', (args: { layout: unknown }) => args.layout);
    const { container } = await render(<KitchenTicketTab />);
    await settle();
    const title = container.querySelector<HTMLSelectElement>('select[name="title_size"]')!;
    await choose(title, 'quad');
    await settle();
    expect(bridge.callsOf('set_kitchen_ticket_layout')).toEqual([{ layout: { ...DEFAULT_KITCHEN_LAYOUT, title_size: 'quad' } }]);
    expect(container.textContent).toContain('저장됨');
    expect([...container.querySelectorAll('select[name="menu_size"] option')].map((o) => o.getAttribute('value'))).not.toContain('hide');

    bridge.fail('set_kitchen_ticket_layout', 'disk full');
    await choose(title, 'hide');
    await settle();
    expect(title.value).toBe('hide');
    expect(container.textContent).toContain('저장 실패: disk full');
    expect(container.querySelector('.ticket-preview')!.textContent).not.toContain('[ 주방 주문 ]');
  });

  it.each([
    ['an answer', () => '출력 완료 (COM1@9600)', '테스트 출력 완료 — 출력 완료 (COM1@9600)'],
    ['an empty answer', () => '', '테스트 출력 완료'],
    ['a failure', () => Promise.reject('모든 프린터 출력 실패: x'), '테스트 출력 실패: 모든 프린터 출력 실패: x'],
  ])('reports the sample print with %s', async (_name, answer, text) => {
    installFakeBridge().answer('get_kitchen_ticket_layout', DEFAULT_KITCHEN_LAYOUT).answer('print_kitchen_ticket_sample', answer);
    const { container } = await render(<KitchenTicketTab />);
    await settle();
    await press(container, '테스트 출력');
    await settle();
    expect(container.textContent).toContain(text);
  });

  it('says why when the layout cannot be read', async () => {
    installFakeBridge().fail('get_kitchen_ticket_layout', 'state poisoned');
    const { container } = await render(<KitchenTicketTab />);
    await settle();
    expect(container.textContent).toContain('설정을 불러올 수 없습니다. 설정 로드 실패: state poisoned');
  });
});
