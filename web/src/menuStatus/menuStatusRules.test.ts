import {
  ageInDays,
  ageText,
  creationDateText,
  filterMenus,
  isChoiceExposed,
  managedMenuOf,
  menuBadge,
  menuTabMenus,
  newProducts,
  parseExposedChoices,
  parseStockInput,
  toggledExposure,
  type ManagedMenu,
  type MasterGroup,
  type MenuStatus,
} from './menuStatusRules';

const HOUR = 3_600_000;
const NOW = Date.parse('2025-03-14T03:00:00Z');
const menu = (id: string, fields: Partial<ManagedMenu> = {}): ManagedMenu => ({ id, name: id, category: '', optionGroupIds: [], createdAt: '2025-01-01T00:00:00Z', ...fields });
const status = (fields: Partial<MenuStatus>): MenuStatus => ({ isSoldOut: false, stockQuantity: null, salesStatus: 'on_sale', ...fields });

it('reads a menu row with its category relation and option group ids', () => {
  expect(
    managedMenuOf({ id: 'latte', name: '라떼', options: [{ id: 'size' }, 'x', { name: 'no id' }, { id: 3 }], created_at: 'T', menu_categories: { name: '커피' } }),
  ).toEqual({ id: 'latte', name: '라떼', category: '커피', optionGroupIds: ['size'], createdAt: 'T' });
  expect(managedMenuOf({ id: 'x', name: 'x', options: null, menu_categories: null }).category).toBe('');
});

it.each([
  [undefined, '판매중'],
  [status({ isSoldOut: true }), '품절'],
  [status({ stockQuantity: 0 }), '품절'],
  [status({ stockQuantity: 3 }), '판매중'],
  [status({ salesStatus: 'hidden', isSoldOut: true }), '미전시'],
  [status({ salesStatus: 'discontinued' }), '미전시'],
])('badges the status %o as %s', (value, badge) => {
  expect(menuBadge(value)).toBe(badge);
});

it('lists registered menus first, then unregistered ones on display, and filters them', () => {
  const menus = [menu('a', { name: 'Americano', category: '커피' }), menu('b', { name: '보리차', category: '티' }), menu('c'), menu('d')];
  const statuses = { b: status({ salesStatus: 'hidden' }), d: status({ salesStatus: 'discontinued' }) };
  const listed = menuTabMenus(menus, new Set(['b', 'c']), statuses);
  expect(listed.map((m) => m.id)).toEqual(['b', 'c', 'a']);
  const shown = (filter: Parameters<typeof filterMenus>[1]) => filterMenus(listed, filter, statuses).map((m) => m.id);
  expect(shown({ category: null, search: '', hideUndisplayed: true })).toEqual(['c', 'a']);
  expect(shown({ category: null, search: '', hideUndisplayed: false })).toEqual(['b', 'c', 'a']);
  expect(shown({ category: '커피', search: '', hideUndisplayed: false })).toEqual(['a']);
  expect(shown({ category: null, search: ' ameri', hideUndisplayed: false })).toEqual(['a']);
});

it.each([
  ['', { value: null }],
  ['0', { value: 0 }],
  ['12', { value: 12 }],
  ['1a', null],
  ['-1', null],
  ['1.5', null],
  ['1234567', null],
])('takes the stock "%s" as %o', (text, parsed) => {
  expect(parseStockInput(text)).toEqual(parsed);
});

it.each([
  [null, null],
  [[], null],
  [{}, null],
  [{ size: 'large' }, null],
  [{ size: ['large', 1], temperature: ['hot'] }, { temperature: ['hot'] }],
  [{ shot: [] }, { shot: [] }],
])('reads the exposed choices %o as %o', (value, parsed) => {
  expect(parseExposedChoices(value)).toEqual(parsed);
});

describe('exposing option choices', () => {
  const size: MasterGroup = {
    id: 'size',
    name: '사이즈',
    choices: [
      { id: 'regular', name: 'R' },
      { id: 'large-800', name: 'L' },
      { id: 'large-1200', name: 'L' },
    ],
  };

  it.each([
    ['without an entry an attached group shows every choice', null, true, 'large-800', true],
    ['without an entry an unattached group shows none', null, false, 'regular', false],
    ['an entry decides', { size: ['regular'] }, true, 'large-800', false],
  ])('%s', (_, exposed, attached, choice, shown) => {
    expect(isChoiceExposed(exposed, 'size', attached, choice)).toBe(shown);
  });

  it.each([
    ['exposing one of two namesakes hides the other', { size: ['regular', 'large-1200'] }, true, 'large-800', { size: ['regular', 'large-800'] }],
    ['hiding from an attached group without an entry starts from all its choices', null, true, 'regular', { size: ['large-800', 'large-1200'] }],
    ['hiding the last choice of an attached group keeps an empty list', { size: ['regular'] }, true, 'regular', { size: [] }],
    ['hiding the last choice of an unattached group drops its entry', { size: ['regular'], shot: [] }, false, 'regular', { shot: [] }],
    ['nothing left is null', { size: ['regular'] }, false, 'regular', null],
    ['exposing in an unattached group starts from nothing', null, false, 'large-1200', { size: ['large-1200'] }],
  ])('%s', (_, exposed, attached, choice, next) => {
    expect(toggledExposure(exposed, size, attached, choice)).toEqual(next);
  });
});

describe('new products', () => {
  const menus = [
    menu('hour', { createdAt: new Date(NOW - HOUR).toISOString() }),
    menu('six-days', { createdAt: new Date(NOW - 6 * 24 * HOUR).toISOString() }),
    menu('eight-days', { createdAt: new Date(NOW - 8 * 24 * HOUR).toISOString() }),
    menu('unregistered', { createdAt: new Date(NOW - HOUR).toISOString() }),
  ];

  it('lists registered menus of the last seven days, newest first', () => {
    expect(newProducts(menus, new Set(['hour', 'six-days', 'eight-days']), NOW).map((m) => m.id)).toEqual(['hour', 'six-days']);
  });

  it.each([
    [HOUR, 0, '오늘 등록'],
    [25 * HOUR, 1, '1일 전 등록'],
    [6 * 24 * HOUR, 6, '6일 전 등록'],
  ])('calls a menu %i ms old %i days old: %s', (age, days, text) => {
    expect(ageInDays(new Date(NOW - age).toISOString(), NOW)).toBe(days);
    expect(ageText(days)).toBe(text);
  });

  it('dates the creation in Korea', () => {
    expect(creationDateText('2025-03-06T16:00:00Z')).toBe('(2025.03.07)');
  });
});
