// The kitchen ticket layout as the settings screen offers it: the size
// choices per element, the default, and the lines of the on-screen preview.
import type { KitchenTicketLayout, TicketSize } from '../native/types';

export const DEFAULT_KITCHEN_LAYOUT: KitchenTicketLayout = {
  title_size: 'double',
  order_type_size: 'double',
  menu_size: 'double_height',
  option_size: 'double',
  order_no_size: 'quad',
  time_size: 'double_height',
  show_separator: true,
};

export const SIZE_CHOICES: ReadonlyArray<{ value: TicketSize; label: string }> = [
  { value: 'hide', label: '표시 안 함' },
  { value: 'normal', label: '보통 (1×1)' },
  { value: 'double_height', label: '세로 2배' },
  { value: 'double', label: '2×2' },
  { value: 'quad', label: '4×4 (큼)' },
];

export type SizedElement = Exclude<keyof KitchenTicketLayout, 'show_separator'>;

/** The elements in screen order; the menu and the order number are always printed. */
export const LAYOUT_ELEMENTS: ReadonlyArray<{ key: SizedElement; label: string; description: string; mayHide: boolean }> = [
  { key: 'title_size', label: '상단 타이틀', description: '[ 주방 주문 ] / [앱] / [POS] / [키오스크]', mayHide: true },
  { key: 'order_type_size', label: '주문 타입', description: '[포장] / [매장] / [테이블 N]', mayHide: true },
  { key: 'menu_size', label: '메뉴명', description: '[ICE] 아메리카노 x2 — 가독성 최상위', mayHide: false },
  { key: 'option_size', label: '옵션', description: '→ 샷추가 / L, 두유 변경', mayHide: true },
  { key: 'order_no_size', label: '주문번호 큰 블록', description: '필수 주문 식별 번호 — 크기만 조절할 수 있습니다', mayHide: false },
  { key: 'time_size', label: '시각 (HH:MM:SS)', description: '주문 들어온 시간', mayHide: true },
];

export interface PreviewLine {
  text: string;
  size: Exclude<TicketSize, 'hide'>;
  bold: boolean;
}

/** The sample ticket as the layout prints it; hidden elements leave no line. */
export function kitchenPreviewLines(layout: KitchenTicketLayout): PreviewLine[] {
  const lines: PreviewLine[] = [];
  // The menu and the order number print even when a stored layout hides them.
  const shown = (size: TicketSize): TicketSize => (size === 'hide' ? 'normal' : size);
  const add = (text: string, size: TicketSize, bold = true) => {
    if (size !== 'hide') lines.push({ text, size, bold });
  };
  const separator = (text: string) => {
    if (layout.show_separator) lines.push({ text, size: 'normal', bold: false });
  };
  const item = (name: string, options: string[]) => {
    add(name, shown(layout.menu_size));
    for (const option of options) add(`  → ${option}`, layout.option_size);
  };
  add('[ 주방 주문 ]', layout.title_size);
  add('[포장]', layout.order_type_size);
  separator('-'.repeat(34));
  item('[ICE] 아메리카노 x2', ['샷추가', '시럽 추가']);
  separator('- '.repeat(17));
  item('[HOT] 카페라떼 x1', ['L', '두유 변경']);
  separator('-'.repeat(34));
  add('SAMPLE-99', shown(layout.order_no_size));
  add('14:32:08', layout.time_size, false);
  return lines;
}
