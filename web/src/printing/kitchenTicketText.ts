// The texts with which screens fill kitchen tickets: temperatures, arrival
// times, pager labels, channel titles, and item lines merged for the kitchen.

export type Temperature = 'iced' | 'hot';

const ICED_WORDS = ['ice', 'iced', 'cold', '차가운', '시원한'];
const HOT_WORDS = ['hot', '뜨거운', '따뜻한'];

/** "iced" or "hot" when the text names a temperature (iced words win), else null. */
export function temperatureOf(text: string): Temperature | null {
  const lower = text.trim().toLowerCase();
  if (ICED_WORDS.some((word) => lower.includes(word))) return 'iced';
  if (HOT_WORDS.some((word) => lower.includes(word))) return 'hot';
  return null;
}

export interface BadgeStyle {
  color: string;
  backgroundColor: string;
  border: string;
}

/** Red for hot, blue for iced, null otherwise. */
export function temperatureBadgeStyle(text: string): BadgeStyle | null {
  switch (temperatureOf(text)) {
    case 'hot':
      return { color: '#dc2626', backgroundColor: '#fef2f2', border: '1px solid #fecaca' };
    case 'iced':
      return { color: '#2563eb', backgroundColor: '#eff6ff', border: '1px solid #bfdbfe' };
    default:
      return null;
  }
}

/** "{n}분 후 도착 예정" for a positive number of minutes, else null. */
export function arrivalEtaText(minutes: number | null | undefined): string | null {
  return typeof minutes === 'number' && minutes > 0 ? `${minutes}분 후 도착 예정` : null;
}

/** "진동벨 {text}" for counter and kiosk orders with a pager text, else null. */
export function pagerLabel(channel: string | null | undefined, pagerText: string | null | undefined): string | null {
  if (channel !== 'kiosk' && channel !== 'pos') return null;
  const text = (pagerText ?? '').trim();
  return text ? `진동벨 ${text}` : null;
}

/** The base text, then "/" and the pager label when there is one. */
export function withPagerLabel(base: string, channel: string | null | undefined, pagerText: string | null | undefined): string {
  const label = pagerLabel(channel, pagerText);
  return label ? `${base}/${label}` : base;
}

const CHANNEL_TITLES: Record<string, string> = {
  app: '[ 앱 주문 ]',
  kiosk: '[ 키오스크 주문 ]',
  pos: '[ POS 주문 ]',
  table: '[ 웹 주문 ]',
};

/** The ticket title of the order's channel. */
export function kitchenChannelTitle(channel: string | null | undefined): string {
  return (channel && Object.hasOwn(CHANNEL_TITLES, channel) ? CHANNEL_TITLES[channel] : undefined) ?? '[ 주방 주문 ]';
}

export interface KitchenItemInput {
  name: string;
  qty: number;
  options?: string | null;
}

export interface KitchenLine {
  name: string;
  qty: number;
  options?: string;
}

/**
 * Merges items of the same name and options into one line with the summed
 * quantity, in first-seen order; temperature options become "[ICE]"-style
 * prefixes of the name and the other options one a line.
 */
export function groupKitchenItems(items: readonly KitchenItemInput[]): KitchenLine[] {
  const lines = new Map<string, KitchenLine>();
  for (const item of items) {
    const parts = (item.options ?? '')
      .split(',')
      .map((part) => part.trim())
      .filter(Boolean);
    const temperatures = parts.filter((part) => temperatureOf(part) !== null);
    const others = parts.filter((part) => temperatureOf(part) === null);
    const key = JSON.stringify([item.name, temperatures, others]);
    const line = lines.get(key);
    if (line) {
      line.qty += item.qty;
      continue;
    }
    const prefix = temperatures.map((part) => `[${part.toUpperCase()}]`).join('');
    lines.set(key, {
      name: prefix ? `${prefix} ${item.name}` : item.name,
      qty: item.qty,
      ...(others.length ? { options: others.join('\n') } : {}),
    });
  }
  return [...lines.values()];
}
