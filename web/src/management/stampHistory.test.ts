import { MEMBER_PROOF_REQUIRED_TEXT } from '../auth/operatorProof';
import { stampCountText, stampHistoryOutcome, stampTimeText, stampTypeLabel } from './stampHistory';

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

it.each([
  ['earn', '적립'],
  ['manual_add', '수동 +'],
  ['manual_deduct', '수동 −'],
  ['expire', '만료'],
  ['gift', 'gift'],
])('labels the kind %s "%s"', (type, label) => {
  expect(stampTypeLabel(type)).toBe(label);
});

it.each([
  [3, '+3'],
  [0, '0'],
  [-2, '-2'],
])('writes the count %i as %s', (count, text) => {
  expect(stampCountText(count)).toBe(text);
});

it('writes the time in Korea whatever the host zone', () => {
  expect(stampTimeText('2025-03-14T15:05:00Z')).toBe('03. 15. 오전 12:05');
  expect(stampTimeText('2025-12-01T08:30:00Z')).toBe('12. 01. 오후 05:30');
});

describe('one read of the history', () => {
  it.each([
    ['a refusal for want of the operator proof', null, { code: '42501', message: 'POS_OPERATOR_PROOF_REQUIRED' }, { kind: 'failed', message: MEMBER_PROOF_REQUIRED_TEXT }],
    ['an expired operator session', null, { message: 'INVALID_OPERATOR_SESSION' }, { kind: 'failed', message: MEMBER_PROOF_REQUIRED_TEXT }],
    ['another error', null, { message: 'network down' }, { kind: 'failed', message: 'network down' }],
    ['an error without a message', null, { code: 'X' }, { kind: 'failed', message: '조회 실패' }],
    ['a refusal in the answer', { success: false, error: 'INVALID_PAGE' }, null, { kind: 'failed', message: 'INVALID_PAGE' }],
    ['no rows', [], null, { kind: 'rows', rows: [] }],
  ])('%s', (_, data, error, outcome) => {
    expect(stampHistoryOutcome(data, error)).toEqual(outcome);
  });

  it('maps rows, keeping empty names and phones empty', () => {
    const outcome = stampHistoryOutcome(
      [{ id: 't1', created_at: '2025-03-14T00:00:00Z', user_name: null, user_phone: null, type: 'earn', count: 2, reason: null }],
      null,
    );
    expect(outcome).toEqual({
      kind: 'rows',
      rows: [{ id: 't1', createdAt: '2025-03-14T00:00:00Z', userName: '', userPhone: '', type: 'earn', count: 2, reason: '' }],
    });
  });
});
