import { configureNpayCheckpoint, naverpayConnectIdentifiers } from './naverpayConnect';
import { installFakeBridge } from '../testkit/fakeBridge';

describe('Naver Pay connect', () => {
  it.each([
    [{ naverpay_connect_enabled: true, naverpay_connect_merchant_id: ' m1 ', naverpay_connect_terminal_id: 't1' }, { merchantId: 'm1', terminalId: 't1' }],
    [{ naverpay_connect_enabled: true, naverpay_connect_merchant_id: '   ', naverpay_connect_terminal_id: 't1' }, null],
    [{ naverpay_connect_enabled: true, naverpay_connect_terminal_id: 't1' }, null],
    [{ naverpay_connect_enabled: 'true', naverpay_connect_merchant_id: 'm1', naverpay_connect_terminal_id: 't1' }, null],
    [null, null],
  ])('identifiers of %j', (row, expected) => {
    expect(naverpayConnectIdentifiers(row)).toEqual(expected);
  });

  it('configures the checkpoint session under the key "session"', async () => {
    const bridge = installFakeBridge().answer('npay_checkpoint_configure', null);
    await configureNpayCheckpoint(null);
    expect(bridge.calls).toEqual([{ command: 'npay_checkpoint_configure', args: { session: null } }]);
  });
});
