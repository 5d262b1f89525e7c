import { beforeEach, describe, expect, it } from 'vitest';
import { appendEmergencyLog, EMERGENCY_LOG_KEY, readEmergencyLog } from './emergencyRecoveryLog';

const entry = (reason: string) => ({
  reason,
  detail: 'x'.repeat(3000),
  error: 'ARCHIVE_WRITE_FAILED',
  operationIds: ['op-1'],
  entries: { purchase: { operationId: 'op-1', commitPayload: { cardInfo: { kicc_terminal: { approval_no: '1', raw_response: { RQ04: '5361481234567788' } } } } } },
});

beforeEach(() => localStorage.clear());

describe('the emergency recovery log', () => {
  it('appends, keeps earlier entries (an older single one too) and holds no raw terminal reply', () => {
    localStorage.setItem(EMERGENCY_LOG_KEY, JSON.stringify({ reason: 'OLDER' }));
    expect(appendEmergencyLog(entry('FIRST'))).toBe(true);
    expect(appendEmergencyLog(entry('SECOND'))).toBe(true);
    const log = readEmergencyLog() as Array<{ reason: string; detail?: string }>;
    expect(log.map((item) => item.reason)).toEqual(['OLDER', 'FIRST', 'SECOND']);
    expect(log[1]!.detail).toHaveLength(2048);
    expect(localStorage.getItem(EMERGENCY_LOG_KEY)).not.toContain('5361481234567788');
  });

  it('answers false when the storage refuses the write, so nothing may be cleared', () => {
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = () => {
      throw new Error('QuotaExceededError');
    };
    try {
      expect(appendEmergencyLog(entry('LOST'))).toBe(false);
    } finally {
      Storage.prototype.setItem = setItem;
    }
  });
});
