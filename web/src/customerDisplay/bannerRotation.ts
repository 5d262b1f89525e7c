// The rotation of the display's banners while it waits for an order: one step
// every 6 s, the old banner kept for the 0.8 s cross-fade, and a progress bar
// whose width is written on each animation frame (not through React state, so
// a rotation does not redraw the screen sixty times a second).
import { useEffect, useRef, useState, type RefObject } from 'react';

export const BANNER_ADVANCE_MS = 6_000;
export const BANNER_FADE_MS = 800;

export interface BannerRotation {
  index: number;
  /** The banner fading out above the current one, for 0.8 s after a step. */
  previous: number | null;
  progressRef: RefObject<HTMLDivElement | null>;
}

/**
 * `listKey` names the banner list: when it changes the rotation starts again
 * at the first banner. It rotates only while `rotating` and with two or more banners.
 */
export function useBannerRotation(listKey: string, count: number, rotating: boolean): BannerRotation {
  const [position, setPosition] = useState<{ index: number; previous: number | null }>({ index: 0, previous: null });
  const progressRef = useRef<HTMLDivElement | null>(null);

  useEffect(() => setPosition({ index: 0, previous: null }), [listKey]);

  useEffect(() => {
    const bar = progressRef.current;
    const paint = (fraction: number) => {
      if (bar) bar.style.width = `${Math.min(100, Math.max(0, fraction * 100))}%`;
    };
    paint(0);
    if (!rotating || count < 2) return;
    let stepStartedAt = performance.now();
    let frame = requestAnimationFrame(function draw(now) {
      paint((now - stepStartedAt) / BANNER_ADVANCE_MS);
      frame = requestAnimationFrame(draw);
    });
    const timer = setInterval(() => {
      stepStartedAt = performance.now();
      paint(0);
      setPosition(({ index }) => ({ index: (index + 1) % count, previous: index }));
    }, BANNER_ADVANCE_MS);
    return () => {
      cancelAnimationFrame(frame);
      clearInterval(timer);
      paint(0);
    };
  }, [listKey, count, rotating]);

  useEffect(() => {
    if (position.previous === null) return;
    const timer = setTimeout(() => setPosition((current) => ({ ...current, previous: null })), BANNER_FADE_MS);
    return () => clearTimeout(timer);
  }, [position]);

  const index = count > 0 ? position.index % count : 0;
  const previous = position.previous !== null && position.previous < count ? position.previous : null;
  return { index, previous, progressRef };
}
