import { pollUntilMatch, retryUntilTrue, withFallbackTimeout } from './waiting';
import { useFakeClock } from '../testkit/fakeClock';

const noWait = async () => undefined;

describe('pollUntilMatch', () => {
  it('waits the default delays and answers the first matching result', async () => {
    const waits: number[] = [];
    const lookup = vi.fn().mockResolvedValueOnce('pending').mockRejectedValueOnce(new Error('down')).mockResolvedValueOnce('done');
    const errors: Array<[unknown, number]> = [];
    const result = await pollUntilMatch({
      lookup,
      matches: (value) => value === 'done',
      sleep: async (ms) => void waits.push(ms),
      onLookupError: (error, attempt) => errors.push([error, attempt]),
    });
    expect(result).toBe('done');
    expect(waits).toEqual([0, 750, 1500]);
    expect(errors).toEqual([[new Error('down'), 2]]);
  });

  it('answers null when nothing matches or the caller lost interest, clamping negative delays', async () => {
    const waits: number[] = [];
    expect(await pollUntilMatch({ lookup: async () => 1, matches: () => false, retryDelaysMs: [-5, 10], sleep: async (ms) => void waits.push(ms) })).toBeNull();
    expect(waits).toEqual([0, 10]);
    let active = true;
    const lookup = vi.fn(async () => {
      active = false;
      return 'done';
    });
    expect(await pollUntilMatch({ lookup, matches: () => true, sleep: noWait, isActive: () => active })).toBeNull();
    expect(lookup).toHaveBeenCalledTimes(1);
  });
});

describe('retryUntilTrue', () => {
  it('retries after the delays, reporting failures, until the action answers true', async () => {
    const waits: number[] = [];
    const attempts: number[] = [];
    const action = vi.fn().mockRejectedValueOnce(new Error('x')).mockResolvedValueOnce(true);
    const onError = (_: unknown, attempt: number) => {
      attempts.push(attempt);
      throw new Error('reporter broke');
    };
    expect(await retryUntilTrue(action, { sleep: async (ms) => void waits.push(ms), onError })).toBe(true);
    expect(waits).toEqual([1500]);
    expect(attempts).toEqual([1]);
  });

  it('answers false when the action never answers true', async () => {
    expect(await retryUntilTrue(() => false, { sleep: noWait })).toBe(false);
  });
});

describe('withFallbackTimeout', () => {
  it.each([
    ['the result', () => Promise.resolve('value'), 'value'],
    ['the fallback on failure', () => Promise.reject(new Error('x')), 'fallback'],
  ])('answers %s', async (_, pending, expected) => {
    expect(await withFallbackTimeout(pending(), 1000, 'fallback')).toBe(expected);
  });

  it('answers the fallback when time runs out first', async () => {
    const clock = useFakeClock();
    const waiting = withFallbackTimeout(new Promise(() => undefined), 1000, 'fallback');
    await clock.advance(1000);
    expect(await waiting).toBe('fallback');
  });
});
