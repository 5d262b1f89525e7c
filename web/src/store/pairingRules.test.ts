import {
  boxCharacter,
  isDeviceCredentialRejected,
  isDeviceOrderToken,
  legacyUpgradeErrorText,
  orderPrefixOf,
  parseLegacyUpgradeHint,
  pastedCode,
} from './pairingRules';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const OWNER = { id: '5b1c0de0-0000-4000-8000-0000000000a1', name: '김도윤', role: 'owner' };
const MANAGER = { id: '5b1c0de0-0000-4000-8000-0000000000a2', name: ' 이서연 ', role: 'manager' };
const hint = (fields: Record<string, unknown>) => ({
  success: true,
  eligible: true,
  store_id: STORE,
  store_name: '시범점',
  staff: [OWNER, MANAGER],
  ...fields,
});

it.each([
  ['ABCDEF0123456789'.repeat(4), true],
  ['abcdef0123456789'.repeat(4), true],
  ['a'.repeat(63), false],
  ['g'.repeat(64), false],
  [null, false],
])('device order token %s: %s', (token, valid) => {
  expect(isDeviceOrderToken(token)).toBe(valid);
});

it.each([
  [{ code: '42501', details: 'STORE_CONTEXT_MISMATCH' }, true],
  [{ code: '42501', message: 'valid_paired_device_required' }, true],
  [{ code: '42501', message: 'permission denied' }, false],
  [{ code: 'P0001', message: 'VALID_PAIRED_DEVICE_REQUIRED' }, false],
  [null, false],
])('credential rejection %j: %s', (error, rejected) => {
  expect(isDeviceCredentialRejected(error)).toBe(rejected);
});

it.each([
  ['mir-q4k2p7', 'Q'],
  ['MIR7Q4K2P', '7'],
  ['MIR-', 'A'],
  ['xyz', 'X'],
])('order prefix of %s is %s', (code, prefix) => {
  expect(orderPrefixOf(code)).toBe(prefix);
});

describe('pairing code boxes', () => {
  it.each([
    ['a', 'A'],
    ['Ab', 'B'],
    ['k-', 'K'],
    ['-', ''],
    ['', ''],
  ])('typing leaves %j as %j', (content, kept) => {
    expect(boxCharacter(content)).toBe(kept);
  });

  it.each([
    ['mir-7q4k2p12xy', ['7', 'Q', '4', 'K', '2', 'P'], 5],
    ['ab 1', ['A', 'B', '1', '', '', ''], 3],
    ['MIR', ['', '', '', '', '', ''], 0],
  ])('pasting %j fills %j and focuses box %i', (text, boxes, focus) => {
    expect(pastedCode(text)).toEqual({ boxes, focus });
  });
});

describe('recovery hint', () => {
  it('is ready with the trimmed store and staff', () => {
    expect(parseLegacyUpgradeHint(hint({}), STORE)).toEqual({
      kind: 'ready',
      storeId: STORE,
      storeName: '시범점',
      staff: [OWNER, { ...MANAGER, name: '이서연' }],
    });
  });

  it.each([
    ['not an object', 'text', 'invalid'],
    ['eligible false', { success: true, eligible: false }, 'ineligible'],
    ['eligible missing', { success: true }, 'invalid'],
    ['another store', hint({ store_id: '5b1c0de0-0000-4000-8000-000000000009' }), 'invalid'],
    ['a cashier', hint({ staff: [OWNER, { ...MANAGER, role: 'cashier' }] }), 'invalid'],
    ['one member twice', hint({ staff: [OWNER, OWNER] }), 'invalid'],
    ['a member without a UUID', hint({ staff: [{ ...OWNER, id: 'owner-1' }] }), 'invalid'],
    ['no staff', hint({ staff: [] }), 'ineligible'],
    ['staff not a list', hint({ staff: {} }), 'invalid'],
    ['no store name', hint({ store_name: ' ' }), 'invalid'],
  ])('%s: %s', (_, answer, kind) => {
    expect(parseLegacyUpgradeHint(answer, STORE).kind).toBe(kind);
  });

  it('takes any store when none is expected', () => {
    expect(parseLegacyUpgradeHint(hint({}), null).kind).toBe('ready');
  });
});

it.each([
  ['INVALID_PIN', 'PIN 번호가 일치하지 않거나 관리자를 확인할 수 없습니다.'],
  ['staff not found', 'PIN 번호가 일치하지 않거나 관리자를 확인할 수 없습니다.'],
  ['Too many failed PIN attempts', 'PIN 인증 시도가 잠겼습니다. 잠시 후 다시 시도해 주세요.'],
  ['OWNER_OR_MANAGER_REQUIRED', '현재 매장의 활성 점주 또는 매니저 계정을 확인해 주세요.'],
  ['NOT_ELIGIBLE', '자동 복구 대상 POS가 아닙니다. 새 연결코드를 사용해 주세요.'],
  [' 서버 점검 중입니다 ', '서버 점검 중입니다'],
  ['boom', 'PIN 인증에 실패했습니다. 관리자와 PIN을 확인해 주세요.'],
])('recovery failure %j reads %j', (failure, text) => {
  expect(legacyUpgradeErrorText(failure)).toBe(text);
});
