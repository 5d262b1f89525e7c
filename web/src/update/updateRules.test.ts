import {
  addressWithoutScheme,
  countedAttempts,
  lastInstallReport,
  progressPercent,
  readAttempts,
  readHealth,
  retryText,
  startLimitReached,
  startsExhaustedText,
} from './updateRules';

describe('start count of one update', () => {
  it.each([
    [null, '0.2.261', { version: '0.2.261', count: 1 }],
    [{ version: '0.2.261', count: 1 }, '0.2.261', { version: '0.2.261', count: 2 }],
    [{ version: '0.2.261', count: 2 }, '0.2.262', { version: '0.2.262', count: 1 }],
  ])('after %j a start that finds %s stores %j', (stored, version, expected) => {
    expect(countedAttempts(stored, version)).toEqual(expected);
  });

  it.each([
    [null, false],
    [{ version: '0.2.261', count: 2 }, false],
    [{ version: '0.2.261', count: 3 }, true],
    [{ version: '0.2.261', count: 7 }, true],
    [{ version: '0.2.260', count: 3 }, false],
  ])('%j has reached the limit for 0.2.261: %s', (stored, reached) => {
    expect(startLimitReached(stored, '0.2.261')).toBe(reached);
  });

  it.each([
    [{ version: '0.2.261', count: 2 }, { version: '0.2.261', count: 2 }],
    [{ version: '0.2.261' }, { version: '0.2.261', count: 0 }],
    [{ version: 261, count: 2 }, null],
    [{ count: 2 }, null],
    ['0.2.261', null],
    [null, null],
  ])('the stored value %j reads as %j', (value, expected) => {
    expect(readAttempts(value)).toEqual(expected);
  });
});

describe('progress', () => {
  it.each([
    [0, 1000, 0],
    [400, 1000, 40],
    [333, 1000, 33],
    [1000, 1000, 100],
    // A server that told less than it sent: never past 100 %.
    [1700, 1000, 100],
    [500, null, 0],
    [500, 0, 0],
  ])('%i of %s bytes is %i %%', (received, total, percent) => {
    expect(progressPercent(received, total)).toBe(percent);
  });
});

describe('texts', () => {
  it('names the version, the three starts and the current version', () => {
    expect(startsExhaustedText('0.2.261', '0.2.260')).toBe(
      '자동 업데이트(v0.2.261)가 이 단말에 적용되지 않아 3회 재시도 후 중단했습니다. 현재 버전(v0.2.260)으로 계속 사용합니다. 수동 설치가 필요합니다.',
    );
    expect(startsExhaustedText('0.2.261', '')).toContain('현재 버전(v?)으로');
    expect(retryText(2)).toBe('잠시 후 자동으로 다시 시도합니다. (재시도 2/3)');
    expect(addressWithoutScheme('https://pos.mirelund.example/install')).toBe('pos.mirelund.example/install');
  });
});

describe('the last install', () => {
  const health = { fromVersion: '0.2.260', toVersion: '0.2.261', timestamp: 1 };

  it.each([
    ['0.2.261', true, '업데이트 성공: v0.2.260 → v0.2.261'],
    // The install did not take: the old version still runs.
    ['0.2.260', false, '업데이트 미적용: v0.2.261 설치 후 실행 중인 버전 v0.2.260'],
    ['', false, '업데이트 미적용: v0.2.261 설치 후 실행 중인 버전 v?'],
  ])('running %j is a success: %s', (running, success, text) => {
    expect(lastInstallReport(health, running)).toEqual({ success, text });
  });

  it.each([
    [health, health],
    [{ fromVersion: '0.2.260', toVersion: '0.2.261' }, null],
    [{ fromVersion: 1, toVersion: '0.2.261', timestamp: 1 }, null],
    [[], null],
  ])('the record %j reads as %j', (value, expected) => {
    expect(readHealth(value)).toEqual(expected);
  });
});
