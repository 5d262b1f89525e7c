import { createAppOrderAlerts, readAppOrderSoundSettings, readVolume, setVolume, REPEAT_COUNT_KEY, REPEAT_INTERVAL_KEY, VOLUME_KEY } from './orderSounds';
import { addNotifiedOrder, hasNotifiedOrder, pruneNotifiedOrders } from './notifiedOrders';
import { useFakeClock } from '../testkit/fakeClock';

it.each([
  ['0', 1],
  ['99', 10],
  ['2.9', 2],
  ['abc', 3],
  ['', 3],
])('a stored repeat count %j gives %i', (stored, count) => {
  localStorage.setItem(REPEAT_COUNT_KEY, stored);
  expect(readAppOrderSoundSettings().repeatCount).toBe(count);
});

it.each([
  [null, 0.7],
  ['', 0],
  ['1.5', 1],
  ['x', 0.7],
])('a stored volume %j gives %s', (stored, volume) => {
  if (stored === null) localStorage.removeItem(VOLUME_KEY);
  else localStorage.setItem(VOLUME_KEY, stored);
  expect(readVolume()).toBe(volume);
});

it('stores a new volume clamped', () => {
  expect(setVolume(1.5)).toBe(1);
  expect(readVolume()).toBe(1);
  expect(setVolume(-1)).toBe(0);
  expect(localStorage.getItem(VOLUME_KEY)).toBe('0');
});

it('repeats an app order sound at 0, 5 and 10 s unless stopped first', async () => {
  const clock = useFakeClock();
  localStorage.setItem(REPEAT_COUNT_KEY, '3');
  localStorage.setItem(REPEAT_INTERVAL_KEY, '5');
  const play = vi.fn();
  const alerts = createAppOrderAlerts(play);
  alerts.start('A-1');
  await clock.advance(10_000);
  expect(play).toHaveBeenCalledTimes(3);
  play.mockClear();
  alerts.start('A-2');
  await clock.advance(7_000);
  alerts.stop('A-2');
  await clock.advance(10_000);
  expect(play).toHaveBeenCalledTimes(2);
});

it('remembers notified orders per store and Korea day and prunes old days', () => {
  const day = Date.parse('2025-03-14T15:30:00Z'); // 2025-03-15 in Korea
  addNotifiedOrder('s1', 'o1', day);
  expect(hasNotifiedOrder('s1', 'o1', day)).toBe(true);
  expect(hasNotifiedOrder('s2', 'o1', day)).toBe(false);
  expect(hasNotifiedOrder('s1', 'o1', Date.parse('2025-03-15T15:00:00Z'))).toBe(false);
  localStorage.setItem('pos_notified_orders:s1:2025-03-01', '["old"]');
  pruneNotifiedOrders(day);
  expect(localStorage.getItem('pos_notified_orders:s1:2025-03-01')).toBeNull();
  expect(localStorage.getItem('pos_notified_orders:s1:2025-03-15')).not.toBeNull();
});
