import { naverpayConnectSettings, wechatPayEnabled, NAVERPAY_CONNECT_CONFIGURATION_ERROR } from './simplePaySettings';
import { offeredSimplePayBrands } from './simplePay';
import { createFakeDb } from '../testkit/fakeDb';
import { renderHook, settle } from '../testkit/render';

const STORE = 'store-1';

function storeRow(fields: Record<string, unknown>) {
  return createFakeDb().setRows('stores', [{ id: STORE, ...fields }, { id: 'other', naverpay_connect_enabled: true }]);
}

describe('Naver Pay connect settings of the store', () => {
  it.each([
    [{ naverpay_connect_enabled: true, naverpay_connect_merchant_id: 'm', naverpay_connect_terminal_id: 't' }, { merchantId: 'm', terminalId: 't' }, null],
    [{ naverpay_connect_enabled: true, naverpay_connect_merchant_id: 'm' }, null, NAVERPAY_CONNECT_CONFIGURATION_ERROR],
    [{ naverpay_connect_enabled: false, naverpay_connect_merchant_id: 'm', naverpay_connect_terminal_id: 't' }, null, null],
  ])('row %j gives %j', async (fields, identifiers, configurationError) => {
    const db = storeRow(fields);
    const { result, unmount } = await renderHook((open: boolean) => naverpayConnectSettings(STORE, open, db.client), true);
    await settle();
    expect(result.current).toEqual({ identifiers, loading: false, configurationError });
    expect(db.queriesOf('stores')[0]).toMatchObject({ single: 'maybeSingle', filters: [{ op: 'eq', column: 'id', value: STORE }] });
    await unmount();
  });

  it('reads nothing while closed, and uses the plain terminal path when the read fails', async () => {
    const db = createFakeDb().onTable('stores', { data: null, error: { message: 'permission denied' } });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { result, rerender, unmount } = await renderHook((open: boolean) => naverpayConnectSettings(STORE, open, db.client), false);
    expect(db.queries).toEqual([]);
    await rerender(true);
    await settle();
    expect(result.current).toEqual({ identifiers: null, loading: false, configurationError: null });
    expect(warn).toHaveBeenCalledWith('[POS] 네이버페이 커넥트 설정 조회 실패 — 기존 KICC 경로 사용', 'permission denied');
    await unmount();
  });

  it('drops an answer that arrives after the dialog closed', async () => {
    let answer!: (value: { data: unknown; error: null }) => void;
    const db = createFakeDb().onTable('stores', () => new Promise((resolve) => (answer = resolve)));
    const { result, rerender, unmount } = await renderHook((open: boolean) => naverpayConnectSettings(STORE, open, db.client), true);
    expect(result.current!.loading).toBe(true);
    await rerender(false);
    answer({ data: { naverpay_connect_enabled: true, naverpay_connect_merchant_id: 'm', naverpay_connect_terminal_id: 't' }, error: null });
    await settle();
    expect(result.current).toEqual({ identifiers: null, loading: false, configurationError: null });
    await unmount();
  });
});

describe('WeChat Pay switch of the store', () => {
  it.each([
    [{ wechat_pay_enabled: true }, true],
    [{ wechat_pay_enabled: 'true' }, false],
  ])('row %j gives %s', async (fields, expected) => {
    const db = storeRow(fields);
    const { result, unmount } = await renderHook(() => wechatPayEnabled(STORE, true, db.client), undefined);
    await settle();
    expect(result.current).toBe(expected);
    expect(offeredSimplePayBrands(result.current!).map((brand) => brand.key).includes('wechatpay')).toBe(expected);
    await unmount();
  });

  it('hides WeChat Pay when the read fails', async () => {
    const db = createFakeDb().onTable('stores', () => Promise.reject(new Error('offline')));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { result, unmount } = await renderHook(() => wechatPayEnabled(STORE, true, db.client), undefined);
    await settle();
    expect(result.current).toBe(false);
    expect(warn).toHaveBeenCalledWith('[POS] 위챗페이 설정 조회 실패 — 위챗페이 버튼 숨김', 'offline');
    await unmount();
  });
});
