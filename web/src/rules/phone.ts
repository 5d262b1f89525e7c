// Korean phone numbers on screen.

export function formatPhoneNumber(text: string): string {
  const digits = text.replace(/\D/g, '');
  if (digits.length === 11) return `${digits.slice(0, 3)}-${digits.slice(3, 7)}-${digits.slice(7)}`;
  if (digits.length === 10) return `${digits.slice(0, 3)}-${digits.slice(3, 6)}-${digits.slice(6)}`;
  return text;
}

/** The grouped number with its middle group hidden. */
export function maskPhoneNumber(text: string): string {
  return formatPhoneNumber(text.replace(/\D/g, '')).replace(/(\d{3})-\d{3,4}-(\d{4})/, '$1-****-$2');
}
