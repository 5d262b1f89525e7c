import { useFakeClock } from '../testkit/fakeClock';
import { readDisplayMessage } from './messages';
import { CustomerDisplayModes, type DisplayState } from './modes';

const CART = {
  items: [{ name: '아메리카노', options: ['포장', 'ICE'], qty: 2, unitPrice: 2500, totalPrice: 5000 }],
  subtotal: 5000,
  discount: 500,
  total: 4500,
  memberName: '홍길동',
};
const cartUpdate = { type: 'CART_UPDATE', payload: CART };
const paymentStart = { type: 'PAYMENT_START', payload: { total: 4500, method: '신용카드' } };
const paymentComplete = { type: 'PAYMENT_COMPLETE', payload: { orderNumber: '7-012', total: 4500, method: '신용카드' } };

describe('reading a message from the other window', () => {
  it.each([
    ['no object', 'CART_UPDATE'],
    ['no type', { payload: CART }],
    ['a type that is no text', { type: 7 }],
    ['a cart without items', { type: 'CART_UPDATE', payload: { total: 1 } }],
    ['a cart without payload', { type: 'CART_UPDATE' }],
    ['a payment start without payload', { type: 'PAYMENT_START', payload: [] }],
    ['a completion without order number', { type: 'PAYMENT_COMPLETE', payload: { orderNumber: ' ', total: 1 } }],
    ['a recall without order number', { type: 'ORDER_RECALL', payload: {} }],
  ])('ignores %s', (_case, value) => {
    expect(readDisplayMessage(value)).toBeNull();
  });

  it('tells a well-formed message of an unknown type apart', () => {
    expect(readDisplayMessage({ type: 'SOMETHING_NEW', payload: {} })).toBe('unknown');
  });

  it('keeps only what the screen can draw of a cart', () => {
    const message = readDisplayMessage({
      type: 'CART_UPDATE',
      payload: {
        items: [null, { name: '라떼', options: ['HOT', 3, null], qty: '2', unitPrice: Infinity, totalPrice: 4000 }, { qty: 1 }],
        subtotal: 4000,
        discount: 'x',
        total: 4000,
        memberName: '  ',
      },
    });
    expect(message).toEqual({
      type: 'CART_UPDATE',
      payload: {
        items: [{ name: '라떼', options: ['HOT'], qty: 0, unitPrice: 0, totalPrice: 4000 }],
        subtotal: 4000,
        discount: 0,
        total: 4000,
      },
    });
  });

  it('takes a numeric order number as its digits', () => {
    expect(readDisplayMessage({ type: 'ORDER_RECALL', payload: { orderNumber: 12 } })).toEqual({
      type: 'ORDER_RECALL',
      payload: { orderNumber: '12' },
    });
  });
});

describe('the display modes', () => {
  function start() {
    const clock = useFakeClock();
    const seen: DisplayState[] = [];
    const modes = new CustomerDisplayModes((state) => seen.push(state));
    return { clock, modes, seen };
  }

  it('follows a sale to its end and returns to the banners 10 s after completion, forgetting the sale', async () => {
    const { clock, modes } = start();
    modes.receive(cartUpdate);
    expect(modes.current).toEqual({ mode: 'order', cart: CART });
    modes.receive(paymentStart);
    // The cart emptied during the payment does not hide it.
    modes.receive({ type: 'IDLE' });
    expect(modes.current).toEqual({ mode: 'paying', payment: paymentStart.payload, cart: CART });
    modes.receive(paymentComplete);
    expect(modes.current).toEqual({ mode: 'complete', result: paymentComplete.payload, cart: CART });
    await clock.advance(9_999);
    expect(modes.current.mode).toBe('complete');
    await clock.advance(1);
    expect(modes.current).toEqual({ mode: 'idle' });
    modes.receive({ type: 'PAYMENT_CANCEL' });
    expect(modes.current).toEqual({ mode: 'cancelled', payment: null, cart: null });
  });

  it('shows a new cart at once after a completion, and the old return never fires', async () => {
    const { clock, modes } = start();
    modes.receive(paymentComplete);
    await clock.advance(4_000);
    modes.receive(cartUpdate);
    await clock.advance(20_000);
    expect(modes.current).toEqual({ mode: 'order', cart: CART });
  });

  it('shows an unfinished payment with what was being paid for 10 s', async () => {
    const { clock, modes } = start();
    modes.receive(cartUpdate);
    modes.receive(paymentStart);
    modes.receive({ type: 'PAYMENT_CANCEL' });
    expect(modes.current).toEqual({ mode: 'cancelled', payment: paymentStart.payload, cart: CART });
    await clock.advance(10_000);
    expect(modes.current).toEqual({ mode: 'idle' });
  });

  it('shows a recall sent by this POS for 3 s and keeps the cart', async () => {
    const { clock, modes } = start();
    modes.receive(cartUpdate);
    modes.receive({ type: 'ORDER_RECALL', payload: { orderNumber: 'A-7' } });
    expect(modes.current).toEqual({ mode: 'recall', orderNumber: 'A-7' });
    await clock.advance(3_000);
    expect(modes.current).toEqual({ mode: 'idle' });
    modes.receive(paymentStart);
    expect(modes.current).toEqual({ mode: 'paying', payment: paymentStart.payload, cart: CART });
  });

  it('keeps a recall announced by another POS until the next message', async () => {
    const { clock, modes } = start();
    modes.receiveRecallBroadcast({ orderNumber: ' 42 ' });
    await clock.advance(60_000);
    expect(modes.current).toEqual({ mode: 'recall', orderNumber: '42' });
    modes.receive({ type: 'IDLE' });
    expect(modes.current).toEqual({ mode: 'idle' });
  });

  it('lets a pending return fire over a broadcast recall, and ignores a broadcast without a number', async () => {
    const { clock, modes, seen } = start();
    modes.receive(paymentComplete);
    modes.receiveRecallBroadcast({ orderNumber: 42 });
    modes.receiveRecallBroadcast(null);
    expect(seen).toHaveLength(1);
    modes.receiveRecallBroadcast({ orderNumber: '9' });
    await clock.advance(10_000);
    expect(modes.current).toEqual({ mode: 'idle' });
  });

  it('cancels the pending return on a message of unknown type and changes nothing else; unreadable input changes nothing at all', async () => {
    const { clock, modes, seen } = start();
    modes.receive(paymentComplete);
    modes.receive('garbage');
    modes.receive({ type: 'CART_UPDATE', payload: { items: 'many' } });
    await clock.advance(5_000);
    modes.receive({ type: 'SOMETHING_NEW' });
    await clock.advance(60_000);
    expect(modes.current.mode).toBe('complete');
    expect(seen).toHaveLength(1);
  });
});
