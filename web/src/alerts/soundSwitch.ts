// The notification-sound switch: absent or "true" is on, anything else off.
// It is read once, when first asked, and written at once when changed.
import { useCallback, useState } from 'react';
import { readLocal, writeLocal } from '../browser/storage';

export const SOUND_ENABLED_KEY = 'pos_sound_enabled';

let enabled: boolean | null = null;

export function isSoundEnabled(): boolean {
  if (enabled === null) {
    const stored = readLocal(SOUND_ENABLED_KEY);
    enabled = stored === null || stored === 'true';
  }
  return enabled;
}

export function setSoundEnabled(on: boolean): void {
  enabled = on;
  writeLocal(SOUND_ENABLED_KEY, on ? 'true' : 'false');
}

/** Forgets the value read, so that the next question reads the storage again. */
export function forgetSoundSwitch(): void {
  enabled = null;
}

/** The switch for a screen that shows it: its value and the flip. */
export function useSoundSwitch(): [boolean, () => void] {
  const [on, setOn] = useState(isSoundEnabled);
  const flip = useCallback(() => {
    const next = !isSoundEnabled();
    setSoundEnabled(next);
    setOn(next);
  }, []);
  return [on, flip];
}
