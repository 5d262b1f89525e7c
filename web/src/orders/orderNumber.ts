// The one number under which an order is shown and printed everywhere a
// cashier or a customer reads it. The server keeps two: `order_number`
// (with the device's prefix, "7003") and `display_number` (the day's number
// called out at the counter, "003"); screens and papers show the second.

/** The display number of an order row or answer ("003"), else its order number, else "". */
export function orderDisplayNumber(row: { display_number?: unknown; order_number?: unknown }): string {
  return numberText(row.display_number) ?? numberText(row.order_number) ?? '';
}

function numberText(value: unknown): string | null {
  if (typeof value === 'number') return Number.isFinite(value) ? String(Math.trunc(value)) : null;
  if (typeof value !== 'string') return null;
  const text = value.trim();
  return text === '' ? null : text;
}
