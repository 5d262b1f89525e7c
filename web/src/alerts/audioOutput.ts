// The one audio output of the page. Web views start audio only after a user
// gesture, so the output is unlocked on a press, and where that fails it
// waits for the next pointer press anywhere and tries again.
import { isSoundEnabled } from './soundSwitch';

export const UNLOCK_GAIN = 0.18;

interface Output {
  context: AudioContext;
  master: GainNode;
}

let output: Output | null = null;
let rememberedGain = UNLOCK_GAIN;
let touchUnlockArmed = false;

const clamp = (gain: number) => Math.min(1, Math.max(0, Number.isFinite(gain) ? gain : 0));

function audioContextClass(): typeof AudioContext | null {
  const scope = globalThis as { AudioContext?: typeof AudioContext; webkitAudioContext?: typeof AudioContext };
  return scope.AudioContext ?? scope.webkitAudioContext ?? null;
}

function ensureOutput(): Output | null {
  if (output) return output;
  const Context = audioContextClass();
  if (!Context) return null;
  try {
    const context = new Context();
    const master = context.createGain();
    master.connect(context.destination);
    output = { context, master };
    return output;
  } catch {
    return null;
  }
}

function armTouchUnlock(): void {
  if (touchUnlockArmed) return;
  touchUnlockArmed = true;
  const onPress = () => {
    touchUnlockArmed = false;
    const stale = output;
    output = null;
    void stale?.context.close().catch(() => undefined);
    void unlockNotificationAudio(rememberedGain);
  };
  window.addEventListener('pointerdown', onPress, { once: true, capture: true });
}

/** Makes the output able to play; false when the switch is off or the web view refused (a later press retries). */
export async function unlockNotificationAudio(gain = UNLOCK_GAIN): Promise<boolean> {
  if (!isSoundEnabled()) return false;
  rememberedGain = clamp(gain);
  const current = ensureOutput();
  if (!current) return false;
  current.master.gain.value = rememberedGain;
  if (current.context.state !== 'running') {
    try {
      await current.context.resume();
    } catch {
      armTouchUnlock();
      return false;
    }
  }
  if ((current.context.state as AudioContextState) !== 'running') {
    armTouchUnlock();
    return false;
  }
  return true;
}
