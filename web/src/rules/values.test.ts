import { failureText } from './values';

it.each([
  [{ message: 'network down' }, { reason: 'X' }, 'network down'],
  [null, { reason: 'ORDER_NOT_READY' }, 'ORDER_NOT_READY'],
  [null, null, 'UNKNOWN_RESPONSE'],
  [null, [], 'UNKNOWN_RESPONSE'],
  [null, { reason: '' }, 'UNKNOWN_RESPONSE'],
  [{}, { reason: 7 }, 'UNKNOWN_RESPONSE'],
])('a failure of %j answering %j is logged as %s', (error, data, text) => {
  expect(failureText(error, data, 'reason', 'UNKNOWN_RESPONSE')).toBe(text);
});
