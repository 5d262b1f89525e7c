import {
  arrivalEtaText,
  groupKitchenItems,
  kitchenChannelTitle,
  pagerLabel,
  temperatureBadgeStyle,
  temperatureOf,
  withPagerLabel,
} from './kitchenTicketText';

describe('kitchen ticket texts', () => {
  it.each([
    [' ICE ', 'iced'],
    ['Iced', 'iced'],
    ['차가운 물', 'iced'],
    ['시원한', 'iced'],
    ['HOT', 'hot'],
    ['따뜻한', 'hot'],
    ['뜨거운', 'hot'],
    ['hot and cold', 'iced'],
    ['샷 추가', null],
  ])('temperatureOf(%s) is %s', (text, temperature) => {
    expect(temperatureOf(text)).toBe(temperature);
  });

  it('colours hot red and iced blue', () => {
    expect(temperatureBadgeStyle('hot')).toEqual({ color: '#dc2626', backgroundColor: '#fef2f2', border: '1px solid #fecaca' });
    expect(temperatureBadgeStyle('ICE')).toEqual({ color: '#2563eb', backgroundColor: '#eff6ff', border: '1px solid #bfdbfe' });
    expect(temperatureBadgeStyle('샷')).toBeNull();
  });

  it.each([
    [15, '15분 후 도착 예정'],
    [0, null],
    [-3, null],
    [null, null],
    [undefined, null],
  ])('arrivalEtaText(%s)', (minutes, text) => {
    expect(arrivalEtaText(minutes)).toBe(text);
  });

  it.each([
    ['kiosk', ' 12 ', '진동벨 12', '포장/진동벨 12'],
    ['pos', '7', '진동벨 7', '포장/진동벨 7'],
    ['pos', '  ', null, '포장'],
    ['app', '7', null, '포장'],
    ['table', '7', null, '포장'],
    [null, '7', null, '포장'],
  ])('pager of channel %s with %o', (channel, text, label, joined) => {
    expect(pagerLabel(channel, text)).toBe(label);
    expect(withPagerLabel('포장', channel, text)).toBe(joined);
  });

  it.each([
    ['app', '[ 앱 주문 ]'],
    ['kiosk', '[ 키오스크 주문 ]'],
    ['pos', '[ POS 주문 ]'],
    ['table', '[ 웹 주문 ]'],
    ['toString', '[ 주방 주문 ]'],
    [null, '[ 주방 주문 ]'],
  ])('kitchenChannelTitle(%s)', (channel, title) => {
    expect(kitchenChannelTitle(channel)).toBe(title);
  });
});

describe('groupKitchenItems', () => {
  it('merges lines of the same name and options and marks their temperature', () => {
    expect(
      groupKitchenItems([
        { name: '아메리카노', qty: 1, options: 'ICE, 샷 추가' },
        { name: '라떼', qty: 1, options: null },
        { name: '아메리카노', qty: 2, options: ' ICE ,샷 추가,' },
        { name: '아메리카노', qty: 1, options: 'ice, 샷 추가' },
        { name: '아메리카노', qty: 1, options: '샷 추가, 연하게' },
        { name: '라떼', qty: 3 },
      ]),
    ).toEqual([
      { name: '[ICE] 아메리카노', qty: 3, options: '샷 추가' },
      { name: '라떼', qty: 4 },
      { name: '[ICE] 아메리카노', qty: 1, options: '샷 추가' },
      { name: '아메리카노', qty: 1, options: '샷 추가\n연하게' },
    ]);
  });

  it('writes several temperature parts together before the name', () => {
    expect(groupKitchenItems([{ name: '티', qty: 1, options: 'hot,따뜻한' }])).toEqual([{ name: '[HOT][따뜻한] 티', qty: 1 }]);
  });
});
