import { isJwtExpiredError, withLegacyRpcFallback, withPosAuthRetry } from './errors';

describe('isJwtExpiredError', () => {
  it.each([
    [null, false],
    [{ code: 'PGRST303', message: 'jwt Expired' }, true],
    [{ message: 'x', details: 'JWT has expired' }, true],
    ['JWT expired', true],
    [{ code: 'PGRST303', message: 'JWT invalid' }, false],
    [{ code: '42501', message: 'JWT expired' }, false],
    [{ code: 'pgrst301', message: 'anything' }, true],
    [{ hint: 'the jwt', details: 'is expired' }, true],
  ])('%j → %s', (error, expected) => {
    expect(isJwtExpiredError(error)).toBe(expected);
  });
});

describe('withPosAuthRetry', () => {
  const expired = { data: null, error: { code: 'PGRST301', message: 'JWT expired' } };
  const ok = { data: 1, error: null };

  it('recovers once and answers the second answer, even a second expiry', async () => {
    const call = vi.fn().mockResolvedValueOnce(expired).mockResolvedValueOnce(expired);
    const recover = vi.fn().mockResolvedValue({});
    await expect(withPosAuthRetry(call, recover)).resolves.toBe(expired);
    expect(call).toHaveBeenCalledTimes(2);
    expect(recover).toHaveBeenCalledTimes(1);
  });

  it('does not recover for other answers', async () => {
    const recover = vi.fn();
    await expect(withPosAuthRetry(async () => ok, recover)).resolves.toBe(ok);
    expect(recover).not.toHaveBeenCalled();
  });

  it('passes a failed recovery on instead of the first answer', async () => {
    const recover = () => Promise.reject(new Error('POS_AUTH_SESSION_UNAVAILABLE'));
    await expect(withPosAuthRetry(async () => expired, recover)).rejects.toThrow('POS_AUTH_SESSION_UNAVAILABLE');
  });
});

describe('withLegacyRpcFallback', () => {
  it.each([
    ['PGRST202', 'legacy'],
    ['42883', 'legacy'],
    ['42501', 'primary'],
    [undefined, 'primary'],
  ])('code %s answers the %s call', async (code, expected) => {
    const primary = async () => ({ data: 'primary', error: code ? { code } : null });
    const legacy = async () => ({ data: 'legacy', error: null });
    expect((await withLegacyRpcFallback(primary, legacy)).data).toBe(expected);
  });
});
