import { describe, expect, it } from 'vitest';
import type { MenuRecord, OptionGroupRecord } from './menuRecords';
import {
  countedSelections,
  missingRequired,
  SOLD_OUT_TEMPERATURE_TEXT,
  startOptionDialog,
  tapChoice,
  visibleGroups,
} from './optionRules';
import { listedMenus, pageCount, shownCategories } from './screenRules';

const group = (key: string, name: string, ids: string[], extra: Partial<OptionGroupRecord> = {}): OptionGroupRecord => ({
  key,
  name,
  required: true,
  selectionType: 'single',
  choices: ids.map((id) => ({ id, name: id, price: id === 'L' ? 700 : 0, stockQuantity: null, isSoldOut: false, profiles: null })),
  ...extra,
});

function menu(extra: Partial<MenuRecord> = {}): MenuRecord {
  return {
    id: 'm',
    categoryId: 'coffee',
    categoryIds: ['coffee'],
    name: '라떼',
    price: 4000,
    image: '',
    hasOptions: true,
    prepMinutes: null,
    allowDineIn: true,
    allowTakeout: true,
    temperatureSetting: 'both',
    sizeCategory: 'coffee',
    optionGroups: [
      group('temp', '온도', ['HOT', 'ICE']),
      group('hot', '사이즈-Hot', ['R', 'L']),
      group('ice', '사이즈-Ice', ['R', 'L']),
      group('size', '사이즈', ['S']),
      group('shot', '샷', ['샷 추가'], { required: false, selectionType: 'multiple' }),
    ],
    ...extra,
  };
}

const names = (groups: OptionGroupRecord[]) => groups.map((g) => g.key);
const chosen = (m: MenuRecord, state: ReturnType<typeof startOptionDialog>) =>
  Object.values(countedSelections(m, state)).map((o) => `${o.groupId}:${o.choiceId}`);

describe('option dialog', () => {
  it('starts iced with the iced size group and its first size, hiding the generic size of a coffee menu', () => {
    const m = menu();
    const state = startOptionDialog(m);
    expect(state.temperature).toBe('iced');
    expect(names(visibleGroups(m, state.temperature))).toEqual(['temp', 'ice', 'shot']);
    expect(chosen(m, state)).toEqual(['temp:ICE', 'ice:R']);
  });

  it('switches temperature: sizes reset to the matching group; refuses a temperature whose sizes are sold out', () => {
    const m = menu();
    let state = startOptionDialog(m);
    state = tapChoice(m, state, m.optionGroups[2]!, m.optionGroups[2]!.choices[1]!);
    state = tapChoice(m, state, m.optionGroups[0]!, m.optionGroups[0]!.choices[0]!);
    expect(state.temperature).toBe('hot');
    expect(chosen(m, state)).toEqual(['temp:HOT', 'hot:R']);

    const hotGone = menu();
    hotGone.optionGroups[1] = { ...hotGone.optionGroups[1]!, choices: hotGone.optionGroups[1]!.choices.map((c) => ({ ...c, isSoldOut: true })) };
    const refused = tapChoice(hotGone, startOptionDialog(hotGone), hotGone.optionGroups[0]!, hotGone.optionGroups[0]!.choices[0]!);
    expect([refused.temperature, refused.warning]).toEqual(['iced', SOLD_OUT_TEMPERATURE_TEXT]);
  });

  it('toggles multiple choices, clears a single choice tapped again, and asks for missing required choices', () => {
    const m = menu();
    let state = startOptionDialog(m);
    const shot = m.optionGroups[4]!;
    state = tapChoice(m, state, shot, shot.choices[0]!);
    expect(chosen(m, state)).toContain('shot:샷 추가');
    state = tapChoice(m, state, m.optionGroups[2]!, m.optionGroups[2]!.choices[0]!);
    expect(missingRequired(m, state)).toBe(true);
  });

  it('shows the generic size for a non-coffee menu and picks its first choice', () => {
    const m = menu({ sizeCategory: 'non_coffee', temperatureSetting: 'iced_only' });
    const state = startOptionDialog(m);
    expect(names(visibleGroups(m, state.temperature))).toEqual(['temp', 'size', 'shot']);
    expect(chosen(m, state)).toEqual(['temp:HOT', 'size:S']);
    expect(missingRequired(m, state)).toBe(false);
  });
});

describe('menu grid and categories', () => {
  const menus = Array.from({ length: 26 }, (_, i) =>
    menu({ id: `m${i}`, name: i === 0 ? 'Iced Tea' : `메뉴${i}`, categoryIds: i < 2 ? ['tea'] : ['coffee'], allowTakeout: i !== 1 }),
  );

  it('lists the categories that hold menus in the saved order, and menus by the default order type, category order and search', () => {
    const categories = ['coffee', 'tea', 'empty'].map((id) => ({ id, name: id, isDrink: true }));
    expect(shownCategories(categories, menus, ['tea']).map((c) => c.id)).toEqual(['tea', 'coffee']);
    expect(listedMenus(menus, 'tea', { tea: ['m1', 'm0'] }, false, '').map((m) => m.id)).toEqual(['m1', 'm0']);
    expect(listedMenus(menus, 'tea', {}, true, '').map((m) => m.id)).toEqual(['m0']);
    expect(listedMenus(menus, 'all', {}, false, ' iced ').map((m) => m.id)).toEqual(['m0']);
    expect(pageCount(listedMenus(menus, 'all', {}, false, '').length)).toBe(2);
  });
});
