import { isOperatorProofMissing, isOperatorTokenValid, isOrderMutationProofMissing } from './operatorProof';

const NOW = Date.parse('2025-03-14T03:00:00.000Z');

it.each([
  [{ code: 'P0001', message: 'POS_OPERATOR_PROOF_REQUIRED' }, null, true],
  [null, { success: false, error: 'INVALID_OPERATOR_SESSION' }, true],
  [{ details: 'POS_DEVICE_AND_OPERATOR_PROOF_REQUIRED' }, null, true],
  ['POS_OPERATOR_PROOF_REQUIRED', null, true],
  [{ hint: 'POS_OPERATOR_PROOF_REQUIRED' }, null, false],
  [null, { success: false, error: 'ORDER_MUTATION_PROOF_REQUIRED' }, false],
  [null, ['POS_OPERATOR_PROOF_REQUIRED'], false],
])('operator proof missing in %j / %j: %s', (error, data, missing) => {
  expect(isOperatorProofMissing(error, data)).toBe(missing);
});

it.each([
  ['ORDER_MUTATION_PROOF_REQUIRED: staff', true],
  ['INVALID_OPERATOR_SESSION', true],
  ['POS_DEVICE_AND_OPERATOR_PROOF_REQUIRED', false],
])('order mutation proof missing in %s: %s', (text, missing) => {
  expect(isOrderMutationProofMissing(text)).toBe(missing);
});

it.each([
  ['token', '2025-03-14T03:00:01.000Z', true],
  ['token', '2025-03-14T03:00:00.000Z', false],
  ['', '2025-03-15T00:00:00.000Z', false],
  ['token', null, false],
  ['token', 'tomorrow', false],
])('operator token %j until %j is valid: %s', (token, expiresAt, valid) => {
  expect(isOperatorTokenValid(token, expiresAt, NOW)).toBe(valid);
});
