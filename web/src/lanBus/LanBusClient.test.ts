import { useFakeClock, type FakeClock } from '../testkit/fakeClock';
import { LanBusClient, type LanBusStatus } from './LanBusClient';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const URL = 'ws://127.0.0.1:8787/ws';

/** A WebSocket that the test opens, closes and feeds by hand. */
class FakeSocket {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSED = 3;
  static made: FakeSocket[] = [];
  readyState = FakeSocket.CONNECTING;
  sent: string[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.made.push(this);
  }
  send(text: string) {
    this.sent.push(text);
  }
  close() {
    this.readyState = FakeSocket.CLOSED;
  }
  open() {
    this.readyState = FakeSocket.OPEN;
    this.onopen?.();
  }
  drop() {
    this.readyState = FakeSocket.CLOSED;
    this.onclose?.();
  }
  receive(data: unknown) {
    this.onmessage?.({ data });
  }
}

let clock: FakeClock;
beforeEach(() => {
  clock = useFakeClock();
  FakeSocket.made = [];
  vi.stubGlobal('WebSocket', FakeSocket);
});
afterEach(() => vi.unstubAllGlobals());

const latest = () => FakeSocket.made.at(-1)!;

function startClient(storeId = STORE) {
  const client = new LanBusClient({ url: URL, storeId, source: 'pos-main' });
  const statuses: LanBusStatus[] = [];
  client.onStatusChange((status) => statuses.push(status));
  client.start();
  return { client, statuses };
}

const envelope = (fields: Record<string, unknown>) =>
  JSON.stringify({ eventId: 'e1', type: 'staff_call', storeId: STORE, source: 'kiosk-1', payload: { callId: 'c1' }, sentAt: '2025-03-14T03:00:00.000Z', ...fields });

describe('sending', () => {
  it('sends an envelope only while open, and queues nothing', async () => {
    const { client } = startClient();
    expect(client.getStatus()).toBe('connecting');
    expect(client.send('staff_call_ack', { callId: 'c1' })).toBe(false);
    latest().open();
    expect(client.send('staff_call_ack', { callId: 'c1' })).toBe(true);
    expect(latest().sent).toHaveLength(1);
    const sent = JSON.parse(latest().sent[0]!);
    expect(sent).toEqual({
      eventId: expect.stringMatching(/^[0-9a-f-]{36}$/),
      type: 'staff_call_ack',
      storeId: STORE,
      source: 'pos-main',
      payload: { callId: 'c1' },
      sentAt: '2025-03-14T03:00:00.000Z',
    });
    latest().drop();
    expect(client.send('staff_call_ack', { callId: 'c2' })).toBe(false);
    await clock.advance(500);
    latest().open();
    expect(latest().sent).toEqual([]);
    client.stop();
  });

  it('answers false when the connection refuses the frame', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { client } = startClient();
    latest().open();
    latest().send = () => {
      throw new Error('closing');
    };
    expect(client.send('staff_call_ack', {})).toBe(false);
    expect(warn).toHaveBeenCalledWith('[lan-bus] send failed', expect.any(Error));
    client.stop();
  });
});

describe('receiving', () => {
  it('dispatches by type; a failing handler does not stop the next', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { client } = startClient();
    latest().open();
    const second = vi.fn();
    client.subscribe('staff_call', () => {
      throw new Error('handler bug');
    });
    client.subscribe('staff_call', second);
    const other = vi.fn();
    const remove = client.subscribe('order_created', other);
    remove();
    latest().receive(envelope({}));
    latest().receive(envelope({ type: 'order_created' }));
    expect(second).toHaveBeenCalledWith(expect.objectContaining({ type: 'staff_call', payload: { callId: 'c1' } }));
    expect(other).not.toHaveBeenCalled();
    expect(error).toHaveBeenCalledWith('[lan-bus] handler threw', expect.any(Error));
    client.stop();
  });

  it.each([
    ['the text "ok"', 'ok'],
    ['invalid JSON', '{"type":'],
    ['a binary frame', new ArrayBuffer(4)],
    ['a list', '[]'],
    ['no type', envelope({ type: undefined })],
    ['an empty type', envelope({ type: '' })],
    ['a store id that is a number', envelope({ storeId: 7 })],
    ['a source that is an object', envelope({ source: {} })],
    ["another store's message", envelope({ storeId: '5b1c0de0-0000-4000-8000-000000000002' })],
  ])('drops %s without a log', (_, frame) => {
    const logs = [vi.spyOn(console, 'error'), vi.spyOn(console, 'warn'), vi.spyOn(console, 'log')];
    const { client } = startClient();
    latest().open();
    const handler = vi.fn();
    client.subscribe('staff_call', handler);
    latest().receive(frame);
    expect(handler).not.toHaveBeenCalled();
    for (const log of logs) expect(log).not.toHaveBeenCalled();
    client.stop();
  });

  it.each([
    ['a message without a store', STORE, { storeId: '' }],
    ['a message of its own store', STORE, {}],
    ['a message without any store, by a client without one', '', { storeId: undefined }],
  ])('accepts %s', (_, ownStore, fields) => {
    const { client } = startClient(ownStore);
    latest().open();
    const handler = vi.fn();
    client.subscribe('staff_call', handler);
    latest().receive(envelope(fields));
    expect(handler).toHaveBeenCalledTimes(1);
    client.stop();
  });
});

describe('reconnecting', () => {
  it('waits 0.5, 1, 2, 4, 8, 15, 15 s between attempts and starts again at 0.5 s after an opening', async () => {
    const { client, statuses } = startClient();
    const waits: number[] = [];
    for (let attempt = 0; attempt < 7; attempt += 1) {
      const made = FakeSocket.made.length;
      latest().drop();
      let waited = 0;
      while (FakeSocket.made.length === made) {
        await clock.advance(500);
        waited += 500;
      }
      waits.push(waited);
    }
    expect(waits).toEqual([500, 1_000, 2_000, 4_000, 8_000, 15_000, 15_000]);
    latest().open();
    latest().drop();
    await clock.advance(500);
    expect(FakeSocket.made).toHaveLength(9);
    expect(statuses.slice(0, 4)).toEqual(['connecting', 'reconnecting', 'connecting', 'reconnecting']);
    client.stop();
  });

  it('makes no further attempt once stopped during a wait', async () => {
    const { client } = startClient();
    latest().drop();
    client.stop();
    expect(client.getStatus()).toBe('idle');
    await clock.advance(60_000);
    expect(FakeSocket.made).toHaveLength(1);
  });

  it('retries when the WebSocket cannot even be made', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.stubGlobal(
      'WebSocket',
      class {
        constructor() {
          throw new Error('blocked');
        }
      },
    );
    const { client } = startClient();
    expect(client.getStatus()).toBe('reconnecting');
    expect(warn).toHaveBeenCalledWith('[lan-bus] WebSocket ctor threw, scheduling retry', expect.any(Error));
    client.stop();
  });
});

it('a client made without settings stays disabled', () => {
  const client = new LanBusClient();
  client.start();
  expect(client.getStatus()).toBe('disabled');
  expect(client.send('staff_call_ack', {})).toBe(false);
  expect(FakeSocket.made).toEqual([]);
  client.subscribe('staff_call', () => undefined)();
  client.stop();
  expect(client.getStatus()).toBe('disabled');
});

it('the page has one bus, to the relay on this computer, sending as the stored store', async () => {
  vi.resetModules();
  const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
  localStorage.setItem('pos_store_id', ` ${STORE} `);
  const { getLanBus } = await import('./pageBus');
  const bus = getLanBus();
  expect(getLanBus()).toBe(bus);
  expect([bus.url, bus.storeId, bus.source]).toEqual([URL, STORE, 'pos-main']);
  expect(FakeSocket.made.map((socket) => socket.url)).toEqual([URL]);
  expect(log).toHaveBeenCalledTimes(1);
  expect(log).toHaveBeenCalledWith(`[lan-bus] 초기 구성 — url=${URL}`);
  bus.stop();
});
