import { installFakeBridge, removeBridge, type FakeBridge } from '../testkit/fakeBridge';
import { flushPromises } from '../testkit/fakeClock';
import type { Monitor } from '../native/shell';
import { sendCustomerDisplayMessage } from './feed';
import { CustomerDisplayWindowControl, customerMonitor, DUAL_SCREEN_ENABLED_KEY } from './windowControl';

const monitor = (name: string, x: number, y: number, width = 1920, height = 1080): Monitor => ({
  name,
  x,
  y,
  width,
  height,
  scaleFactor: 1,
  primary: x === 0 && y === 0,
});
const CASHIER = monitor('HDMI-1', 0, 0, 1280, 800);
const CUSTOMER = monitor('HDMI-2', 1280, 0);

describe('the monitor facing the customer', () => {
  it.each([
    ['the first one away from the cashier', [CASHIER, CUSTOMER], CASHIER, CUSTOMER],
    ['none with one monitor', [CASHIER], CASHIER, null],
    ['the second entry when the current one is unknown', [CUSTOMER, CASHIER], null, CASHIER],
    ['none when the current one is unknown and there is one monitor', [CASHIER], null, null],
  ])('is %s', (_case, monitors, current, expected) => {
    expect(customerMonitor({ monitors, current, primary: CASHIER })).toEqual(expected);
  });
});

describe('the display window control', () => {
  let bridge: FakeBridge;
  let windows: string[];

  beforeEach(() => {
    windows = ['main'];
    bridge = installFakeBridge()
      .answer('shell:window.list', () => [...windows].sort())
      .answer('shell:window.monitors', { monitors: [CASHIER, CUSTOMER], current: CASHIER, primary: CASHIER })
      .answer('shell:window.create', (args: Record<string, unknown>) => {
        windows.push(String(args.label));
        return null;
      })
      .answer('shell:window.close', (args: Record<string, unknown>) => {
        windows = windows.filter((label) => label !== args.label);
        return null;
      });
  });

  const stored = () => localStorage.getItem(DUAL_SCREEN_ENABLED_KEY);

  it('opens the display full screen on the second monitor, frameless and on top', async () => {
    const control = new CustomerDisplayWindowControl();
    await control.openAutomatically();
    expect(bridge.callsOf('shell:window.create')).toEqual([
      {
        label: 'customer-display',
        url: '/customer-display',
        title: 'Mirelund 고객 디스플레이',
        decorations: false,
        resizable: false,
        alwaysOnTop: true,
        x: 1280,
        y: 0,
        width: 1920,
        height: 1080,
        fullscreen: true,
      },
    ]);
    expect(control.isOpen).toBe(true);
    expect(stored()).toBe('true');
  });

  it('with only one monitor never covers the order screen: not opened by itself, and opened when asked as a 1024×768 window not kept on top', async () => {
    bridge.answer('shell:window.monitors', { monitors: [CASHIER], current: CASHIER, primary: CASHIER });
    const control = new CustomerDisplayWindowControl();
    await control.openAutomatically();
    expect(bridge.callsOf('shell:window.create')).toHaveLength(0);
    expect([control.isOpen, stored()]).toEqual([false, null]);
    await control.toggle();
    expect(bridge.callsOf('shell:window.create')[0]).toMatchObject({ width: 1024, height: 768, fullscreen: false, decorations: false, alwaysOnTop: false });
    expect(bridge.callsOf('shell:window.create')[0]).not.toHaveProperty('x');
    expect([control.isOpen, stored()]).toEqual([true, 'true']);
  });

  it('switched off stays off: the toggle closes and stores "false", and the next visit does not reopen', async () => {
    const control = new CustomerDisplayWindowControl();
    await control.openAutomatically();
    await control.toggle();
    expect(bridge.callsOf('shell:window.close')).toEqual([{ label: 'customer-display' }]);
    expect([control.isOpen, stored()]).toEqual([false, 'false']);
    await new CustomerDisplayWindowControl().openAutomatically();
    expect(bridge.callsOf('shell:window.create')).toHaveLength(1);
  });

  it('finds a display already open without rewriting the stored choice', async () => {
    windows.push('customer-display');
    localStorage.setItem(DUAL_SCREEN_ENABLED_KEY, 'false');
    const control = new CustomerDisplayWindowControl();
    await control.openAutomatically();
    expect([control.isOpen, stored()]).toEqual([true, 'false']);
    expect(bridge.callsOf('shell:window.create')).toHaveLength(0);
  });

  it('stores "false" when the window cannot be made', async () => {
    bridge.fail('shell:window.create', 'not a page of the application: /customer-display');
    const control = new CustomerDisplayWindowControl();
    await control.openAutomatically();
    expect([control.isOpen, stored()]).toEqual([false, 'false']);
  });

  it('counts the display closed once the shell reports its window closed', async () => {
    const control = new CustomerDisplayWindowControl();
    const seen: boolean[] = [];
    control.subscribe((open) => seen.push(open));
    await control.openAutomatically();
    bridge.emit('shell:window.closed', { label: 'other' });
    bridge.emit('shell:window.closed', { label: 'customer-display' });
    expect(seen).toEqual([true, false]);
    expect(stored()).toBe('false');
  });

  it('ignores a second press while the first is still opening the window', async () => {
    const held = bridge.hold('shell:window.create');
    const control = new CustomerDisplayWindowControl();
    const first = control.toggle();
    await held.called;
    await control.toggle();
    held.resolve(null);
    await first;
    expect(bridge.callsOf('shell:window.create')).toHaveLength(1);
    expect(control.isOpen).toBe(true);
  });

  it('does nothing outside the desktop shell', async () => {
    removeBridge();
    const control = new CustomerDisplayWindowControl();
    await control.openAutomatically();
    expect([control.isOpen, stored()]).toEqual([false, null]);
  });
});

describe('sending to the display', () => {
  it('emits to the display window only, in the order of the sends, and only while it is open', async () => {
    const bridge = installFakeBridge();
    let lookups = 0;
    // The first lookup is slow: the second send still reaches the display after it.
    bridge.answer('shell:window.list', async () => {
      lookups += 1;
      if (lookups === 1) await flushPromises();
      return ['customer-display', 'main'];
    });
    bridge.answer('shell:event.emitTo', null);
    const sends = [sendCustomerDisplayMessage({ type: 'PAYMENT_CANCEL' }), sendCustomerDisplayMessage({ type: 'IDLE' })];
    await Promise.all(sends);
    expect(bridge.callsOf('shell:event.emitTo')).toEqual([
      { target: 'customer-display', event: 'customer-display-event', payload: { type: 'PAYMENT_CANCEL' } },
      { target: 'customer-display', event: 'customer-display-event', payload: { type: 'IDLE' } },
    ]);

    bridge.answer('shell:window.list', ['main']);
    await sendCustomerDisplayMessage({ type: 'IDLE' });
    expect(bridge.callsOf('shell:event.emitTo')).toHaveLength(2);
  });

  it.each([
    ['the shell fails', () => installFakeBridge().fail('shell:window.list', 'boom')],
    ['there is no shell', () => undefined],
  ])('never fails when %s', async (_case, setUp) => {
    setUp();
    await expect(sendCustomerDisplayMessage({ type: 'IDLE' })).resolves.toBeUndefined();
  });
});
