// The option dialog's rules: which groups show for the menu's size category
// and the current temperature, the first temperature and default choices,
// taps, and the selections that count.
import type { SelectedOption } from './cart';
import {
  choiceTemperature,
  isGenericSizeGroupName,
  isTemperatureGroupName,
  type MenuRecord,
  type OptionChoiceRecord,
  type OptionGroupRecord,
  type Temperature,
} from './menuRecords';

export const SOLD_OUT_TEMPERATURE_TEXT = '선택한 온도의 필수 옵션이 모두 품절되었습니다';
export const REQUIRED_MISSING_TEXT = '필수 옵션을 선택해주세요';

const HOT_SIZE = '사이즈-Hot';
const ICED_SIZE = '사이즈-Ice';
const isSizeGroup = (name: string) => name === HOT_SIZE || name === ICED_SIZE || isGenericSizeGroupName(name);

export type Selections = Record<string, SelectedOption>;

/** Groups shown for the size category (before the temperature picks a size group). */
function groupsForSizeCategory(menu: MenuRecord): OptionGroupRecord[] {
  return menu.optionGroups.filter((group) =>
    menu.sizeCategory === 'non_coffee'
      ? group.name !== HOT_SIZE && group.name !== ICED_SIZE
      : !isGenericSizeGroupName(group.name),
  );
}

export function visibleGroups(menu: MenuRecord, temperature: Temperature): OptionGroupRecord[] {
  return groupsForSizeCategory(menu).filter(
    (group) => !(group.name === HOT_SIZE && temperature !== 'hot') && !(group.name === ICED_SIZE && temperature !== 'iced'),
  );
}

export function isAvailableAt(menu: MenuRecord, temperature: Temperature): boolean {
  return groupsForSizeCategory(menu).every((group) => {
    if (!group.required) return true;
    const available = group.choices.filter((choice) => !choice.isSoldOut);
    if (isTemperatureGroupName(group.name)) return available.some((choice) => choiceTemperature(choice.name) === temperature);
    if (menu.sizeCategory === 'coffee' && group.name === HOT_SIZE) return temperature === 'iced' || available.length > 0;
    if (menu.sizeCategory === 'coffee' && group.name === ICED_SIZE) return temperature === 'hot' || available.length > 0;
    return available.length > 0;
  });
}

export function initialTemperature(menu: MenuRecord): Temperature {
  if (menu.temperatureSetting === 'iced_only') return 'iced';
  if (menu.temperatureSetting === 'hot_only') return 'hot';
  return isAvailableAt(menu, 'iced') ? 'iced' : 'hot';
}

export function selectionKey(group: OptionGroupRecord, choice: OptionChoiceRecord): string {
  return group.selectionType === 'multiple' ? `${group.key}::${choice.id}` : group.key;
}

export function selectedOption(group: OptionGroupRecord, choice: OptionChoiceRecord): SelectedOption {
  return { groupId: group.key, groupName: group.name, choiceId: choice.id, name: choice.name, price: choice.price };
}

export function defaultSelections(menu: MenuRecord, temperature: Temperature): Selections {
  const selections: Selections = {};
  const pick = (group: OptionGroupRecord, choice: OptionChoiceRecord | undefined) => {
    if (choice) selections[selectionKey(group, choice)] = selectedOption(group, choice);
  };
  for (const group of groupsForSizeCategory(menu)) {
    if (group.choices.length === 0) continue;
    if (isTemperatureGroupName(group.name) && menu.temperatureSetting === 'both') {
      pick(group, group.choices.find((c) => choiceTemperature(c.name) === temperature));
    } else if (menu.sizeCategory === 'coffee' && group.name === HOT_SIZE) {
      if (temperature === 'hot') pick(group, group.choices[0]);
    } else if (menu.sizeCategory === 'coffee' && group.name === ICED_SIZE) {
      if (temperature === 'iced') pick(group, group.choices[0]);
    } else if (menu.sizeCategory === 'non_coffee' && isGenericSizeGroupName(group.name)) {
      pick(group, group.choices[0]);
    } else if (group.required && group.selectionType === 'single') {
      pick(group, group.choices[0]);
    }
  }
  return selections;
}

export interface OptionDialogState {
  temperature: Temperature;
  selections: Selections;
  warning: string | null;
}

export function startOptionDialog(menu: MenuRecord): OptionDialogState {
  const temperature = initialTemperature(menu);
  return { temperature, selections: defaultSelections(menu, temperature), warning: null };
}

export function tapChoice(
  menu: MenuRecord,
  state: OptionDialogState,
  group: OptionGroupRecord,
  choice: OptionChoiceRecord,
): OptionDialogState {
  if (choice.isSoldOut) return state;
  const base = { ...state, warning: null };
  const key = selectionKey(group, choice);
  const selections = { ...state.selections };
  if (group.selectionType === 'multiple') {
    if (selections[key]) delete selections[key];
    else selections[key] = selectedOption(group, choice);
    return { ...base, selections };
  }
  if (selections[key]?.choiceId === choice.id) {
    delete selections[key];
    return { ...base, selections };
  }
  if (!isTemperatureGroupName(group.name)) {
    selections[key] = selectedOption(group, choice);
    return { ...base, selections };
  }
  const temperature = choiceTemperature(choice.name);
  if (!isAvailableAt(menu, temperature)) return { ...base, warning: SOLD_OUT_TEMPERATURE_TEXT };
  selections[key] = selectedOption(group, choice);
  for (const [otherKey, option] of Object.entries(selections)) if (isSizeGroup(option.groupName)) delete selections[otherKey];
  const sizeGroup =
    menu.sizeCategory === 'non_coffee'
      ? menu.optionGroups.find((g) => isGenericSizeGroupName(g.name))
      : menu.optionGroups.find((g) => g.name === (temperature === 'iced' ? ICED_SIZE : HOT_SIZE));
  const first = sizeGroup?.choices[0];
  if (sizeGroup && first) selections[selectionKey(sizeGroup, first)] = selectedOption(sizeGroup, first);
  return { ...base, temperature, selections };
}

/** The selections of groups visible now that name a choice of that group. */
export function countedSelections(menu: MenuRecord, state: OptionDialogState): Selections {
  const counted: Selections = {};
  for (const group of visibleGroups(menu, state.temperature)) {
    for (const choice of group.choices) {
      const key = selectionKey(group, choice);
      const option = state.selections[key];
      if (option && option.groupId === group.key && option.choiceId === choice.id) counted[key] = option;
    }
  }
  return counted;
}

export function missingRequired(menu: MenuRecord, state: OptionDialogState): boolean {
  const counted = Object.values(countedSelections(menu, state));
  return visibleGroups(menu, state.temperature).some(
    (group) => group.required && !counted.some((option) => option.groupId === group.key),
  );
}

export type ChipTone = 'iced' | 'hot' | null;

/** Iced (blue) or hot (red) colouring of a choice name or option chip. */
export function chipTone(name: string): ChipTone {
  const lower = name.toLowerCase();
  if (['ice', 'iced', 'cold', '차가운', '시원한'].some((word) => lower.includes(word))) return 'iced';
  if (['hot', '뜨거운', '따뜻한'].some((word) => lower.includes(word))) return 'hot';
  return null;
}
