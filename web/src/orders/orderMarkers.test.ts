import { MARKER_MS, OrderMarkers } from './orderMarkers';
import { testOrder } from './queueTestkit';

const at = (seconds: number) => new Date(Date.parse('2025-03-14T03:00:00Z') + seconds * 1000).toISOString();

describe('the pickup and closed marks', () => {
  const marked = (mark: (markers: OrderMarkers) => void) => {
    const markers = new OrderMarkers();
    mark(markers);
    return markers;
  };

  it.each([
    { name: 'an unmarked order', mark: () => undefined, row: testOrder('K-1'), admitted: true },
    { name: 'the copy picked up', mark: (m: OrderMarkers) => m.markPickedUp('db-K-1', at(60), 5_000), row: testOrder('K-1', { rowUpdatedAt: at(60) }), admitted: false },
    { name: 'a newer open copy after a pickup', mark: (m: OrderMarkers) => m.markPickedUp('db-K-1', at(60), 5_000), row: testOrder('K-1', { rowUpdatedAt: at(61) }), admitted: true },
    { name: 'a newer copy, closed', mark: (m: OrderMarkers) => m.markClosed('db-K-1', at(60), 5_000), row: testOrder('K-1', { rowUpdatedAt: at(61), dbStatus: 'completed' }), admitted: false },
    { name: 'a copy without a row time after a closing with one', mark: (m: OrderMarkers) => m.markClosed('db-K-1', at(60), 5_000), row: testOrder('K-1'), admitted: false },
    { name: 'an open copy changed after a closing without row time', mark: (m: OrderMarkers) => m.markClosed('db-K-1', undefined, 5_000), row: testOrder('K-1', { statusChangedAt: 6_000 }), admitted: true },
  ])('admits $name from a snapshot: $admitted; an admitted copy lifts the marks', ({ mark, row, admitted }) => {
    const markers = marked(mark);
    expect(markers.admits(row, 'db-K-1')).toBe(admitted);
    expect(markers.isMarked('db-K-1')).toBe(!admitted);
  });

  it('holds a mark for five minutes', () => {
    const markers = marked((m) => {
      m.markPickedUp('picked', undefined, 0);
      m.markClosed('closed', undefined, 0);
    });
    expect([markers.isClosedHere('closed', MARKER_MS - 1), markers.isClosedHere('closed', MARKER_MS), markers.isClosedHere('picked', 0)]).toEqual([true, false, false]);
    markers.dropExpired(MARKER_MS - 1);
    expect([markers.isMarked('picked'), markers.isMarked('closed')]).toEqual([true, true]);
    markers.dropExpired(MARKER_MS);
    expect([markers.isMarked('picked'), markers.isMarked('closed')]).toEqual([false, false]);
  });
});
