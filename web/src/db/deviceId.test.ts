import { getPosDeviceId } from './deviceId';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('getPosDeviceId', () => {
  it('keeps the stored id (trimmed) and makes one on first use', () => {
    localStorage.setItem('pos_device_id', '  kept-id ');
    expect(getPosDeviceId()).toBe('kept-id');
    localStorage.removeItem('pos_device_id');
    const made = getPosDeviceId();
    expect(made).toMatch(UUID);
    expect(localStorage.getItem('pos_device_id')).toBe(made);
    expect(getPosDeviceId()).toBe(made);
  });

  it('answers a new id each time when storage cannot be used', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(getPosDeviceId()).not.toBe(getPosDeviceId());
  });

  it('makes version 4 ids without the platform generator', () => {
    Object.defineProperty(globalThis.crypto, 'randomUUID', { value: undefined, configurable: true });
    try {
      expect(getPosDeviceId()).toMatch(UUID);
    } finally {
      delete (globalThis.crypto as { randomUUID?: unknown }).randomUUID;
    }
  });
});
