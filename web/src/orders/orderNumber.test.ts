import { describe, expect, it } from 'vitest';
import { orderDisplayNumber } from './orderNumber';

describe('orderDisplayNumber', () => {
  it.each([
    ['the display number over the prefixed order number', { display_number: '003', order_number: '7003' }, '003'],
    ['a numeric display number as a whole number', { display_number: 12, order_number: '7012' }, '12'],
    ['the order number when the display number is blank', { display_number: '  ', order_number: 'A-17' }, 'A-17'],
    ['the order number when the display number is absent', { order_number: ' P271 ' }, 'P271'],
    ['the order number when the display number is not a number', { display_number: Number.NaN, order_number: '7004' }, '7004'],
    ['nothing when neither is there', {}, ''],
  ])('%s', (_case, row, expected) => {
    expect(orderDisplayNumber(row)).toBe(expected);
  });
});
