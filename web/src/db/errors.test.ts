import {
  dbErrorText,
  isDefinitiveDbRejection,
  isJwtExpiredError,
  isSafeToResend,
  isTransientDbError,
  withLegacyRpcFallback,
  withPosAuthRetry,
} from './errors';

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

describe('classes of database failures', () => {
  it.each([
    // failure, definitive, transient, safe to resend
    [{ code: 'P0001', message: 'INVALID_TOTAL' }, true, false, false],
    [{ code: '23505', message: 'duplicate key value violates unique constraint' }, true, false, false],
    [{ code: '42501', message: 'failed to fetch' }, true, false, false],
    [{ error: { code: '22P02' } }, true, false, false],
    [{ code: '40001', message: 'could not serialize access' }, false, true, true],
    [{ code: '40p01' }, false, true, true],
    [{ code: '57014', message: 'canceling statement due to statement timeout' }, false, true, true],
    [{ error: { code: '55P03' } }, false, true, true],
    [{ code: '57P01' }, false, true, false],
    [{ code: 'PGRST002' }, false, true, false],
    [{ status: 503, message: 'x' }, false, true, false],
    [{ error: { status: 429 } }, false, true, false],
    [{ status: 408 }, false, true, false],
    [{ status: 404, message: 'not found' }, false, false, false],
    [{ message: 'TypeError: Failed to fetch' }, false, true, false],
    [{ message: '', details: 'upstream_request timeout' }, false, true, false],
    [{ code: 'CLIENT_ORDER_TIMEOUT', message: 'Order request timeout; commit outcome unknown' }, false, true, false],
    [new Error('NetworkError when attempting to fetch resource.'), false, true, false],
    ['ECONNRESET by peer', false, true, false],
    ['INVALID_TOTAL', false, false, false],
    [null, false, false, false],
  ])('%j: definitive %s, transient %s, safe to resend %s', (failure, definitive, transient, safe) => {
    expect([isDefinitiveDbRejection(failure), isTransientDbError(failure), isSafeToResend(failure)]).toEqual([definitive, transient, safe]);
  });

  it('takes every failure as transient while the browser is offline, but none as safe to resend', () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    expect(isTransientDbError({ code: 'XX000', message: 'odd' })).toBe(true);
    expect(isTransientDbError({ code: '23505' })).toBe(false);
    expect(isSafeToResend({ code: '40001' })).toBe(false);
  });

  it.each([
    [{ message: 'm', details: 'd' }, 'm'],
    [{ message: '', details: 'd', hint: 'h' }, 'd'],
    [{ hint: 'h' }, 'h'],
    [{}, 'Unknown error'],
    [new Error('boom'), 'boom'],
    ['plain text', 'plain text'],
    [undefined, 'Unknown error'],
  ])('reads the text of %j as %s', (failure, text) => {
    expect(dbErrorText(failure)).toBe(text);
  });
});
