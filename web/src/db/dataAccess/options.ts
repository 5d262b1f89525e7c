// Pure operations on option prices, exposure and status rows.

export function buildOptionPriceKey(groupId: string, choiceId: string): string {
  return `${groupId}:${choiceId}`;
}

export function buildOptionChoiceOverrideKey(groupId: string, choiceId: string): string {
  return `${groupId}::${choiceId}`;
}

/** Option prices keyed by `buildOptionPriceKey`: the store-wide map and the menus' own maps. */
export interface BoardOptionPriceLookup {
  global: Record<string, number>;
  perMenu: Record<string, Record<string, number>>;
}

/** The menu's own option price, else the store-wide one, else none. */
export function resolveBoardOptionPrice(
  lookup: BoardOptionPriceLookup,
  menuId: string,
  groupId: string,
  choiceId: string,
): number | undefined {
  const key = buildOptionPriceKey(groupId, choiceId);
  const own = lookup.perMenu[menuId]?.[key];
  return typeof own === 'number' ? own : lookup.global[key];
}

/** A group whose exposed choices are an empty list is switched off for the menu. */
export function isOptionGroupExplicitlyDisabled(
  exposedChoices: Record<string, string[]> | null | undefined,
  groupId: string,
): boolean {
  const entry = exposedChoices?.[groupId];
  return Array.isArray(entry) && entry.length === 0;
}

export interface OptionChoiceStatusRow {
  option_group_id?: string | null;
  group_key?: string | null;
  choice_id?: string | null;
}

export interface GroupWithChoices {
  id: string;
  name: string;
  choices: Array<{ id: string }>;
}

/** The group a status row belongs to: its own id, else the one group of that name holding the choice. */
export function resolveOptionChoiceStatusGroupId(
  statusRow: OptionChoiceStatusRow,
  groups: readonly GroupWithChoices[],
): string | null {
  if (typeof statusRow.option_group_id === 'string' && statusRow.option_group_id !== '') return statusRow.option_group_id;
  const matches = groups.filter(
    (group) => group.name === statusRow.group_key && group.choices.some((choice) => choice.id === statusRow.choice_id),
  );
  return matches.length === 1 ? matches[0]!.id : null;
}
