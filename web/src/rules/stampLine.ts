// The stamp customer line of a receipt's details.

export function maskCustomerPhone(phone: string | null | undefined): string | null {
  const digits = (phone ?? '').replace(/\D/g, '');
  if (digits.length < 4) return null;
  const last = digits.slice(-4);
  if (digits.length === 11) return `${digits.slice(0, 3)}-****-${last}`;
  if (digits.length === 10 && digits.startsWith('02')) return `02-****-${last}`;
  if (digits.length === 9 && digits.startsWith('02')) return `02-***-${last}`;
  if (digits.length === 10) return `${digits.slice(0, 3)}-***-${last}`;
  return `****-${last}`;
}

const STAMP_PREFIX = '스탬프 적립:';
const CUSTOMER_PREFIX = '적립 고객';

/** Puts "적립 고객: <masked phone>" right before the first stamp line, once. */
export function withStampCustomerLine(lines: readonly string[], phone: string | null | undefined): string[] {
  const copy = [...lines];
  const masked = maskCustomerPhone(phone);
  const stampAt = copy.findIndex((line) => line.trim().startsWith(STAMP_PREFIX));
  if (!masked || stampAt < 0 || copy.some((line) => line.startsWith(CUSTOMER_PREFIX))) return copy;
  copy.splice(stampAt, 0, `${CUSTOMER_PREFIX}: ${masked}`);
  return copy;
}
