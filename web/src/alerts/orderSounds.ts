// The sounds of new orders: a short chime for kiosk and table orders and for
// staff calls, and the order sound, repeated for an app order until somebody
// accepts it, with their settings in local storage.
import { readLocal, writeLocal } from '../browser/storage';
import { unlockNotificationAudio } from './audioOutput';
import { isSoundEnabled } from './soundSwitch';

export const VOLUME_KEY = 'pos_notification_volume';
export const PRESET_KEY = 'pos_app_order_sound_preset';
export const REPEAT_COUNT_KEY = 'pos_app_order_repeat_count';
export const REPEAT_INTERVAL_KEY = 'pos_app_order_repeat_interval_seconds';
export const ORDER_SOUND_URL = '/sounds/mirelund-order.wav';

export type SoundPreset = 'voice' | 'chime';

export interface AppOrderSoundSettings {
  preset: SoundPreset;
  repeatCount: number;
  repeatIntervalSeconds: number;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** A stored whole number, truncated and clamped; empty or not a number gives the default. */
function storedWhole(text: string | null, low: number, high: number, fallback: number): number {
  const number = text === null || text.trim() === '' ? NaN : Number(text);
  return Number.isFinite(number) ? clamp(Math.trunc(number), low, high) : fallback;
}

export function readVolume(): number {
  const text = readLocal(VOLUME_KEY);
  if (text === null) return 0.7;
  const number = Number(text);
  return Number.isFinite(number) ? clamp(number, 0, 1) : 0.7;
}

/** Stores the volume (clamped to 0..1) and applies it at once to a running output. */
export function setVolume(volume: number): number {
  const clamped = Number.isFinite(volume) ? clamp(volume, 0, 1) : 0.7;
  writeLocal(VOLUME_KEY, String(clamped));
  if (toneOutput) toneOutput.master.gain.value = clamped;
  if (orderAudio) orderAudio.volume = clamped;
  return clamped;
}

export function readAppOrderSoundSettings(): AppOrderSoundSettings {
  return {
    preset: readLocal(PRESET_KEY) === 'chime' ? 'chime' : 'voice',
    repeatCount: storedWhole(readLocal(REPEAT_COUNT_KEY), 1, 10, 3),
    repeatIntervalSeconds: storedWhole(readLocal(REPEAT_INTERVAL_KEY), 1, 30, 5),
  };
}

/** Stores the three settings after the same rules as reading and answers them as stored. */
export function saveAppOrderSoundSettings(settings: { preset: string; repeatCount: unknown; repeatIntervalSeconds: unknown }): AppOrderSoundSettings {
  const normal: AppOrderSoundSettings = {
    preset: settings.preset === 'chime' ? 'chime' : 'voice',
    repeatCount: storedWhole(String(settings.repeatCount ?? ''), 1, 10, 3),
    repeatIntervalSeconds: storedWhole(String(settings.repeatIntervalSeconds ?? ''), 1, 30, 5),
  };
  writeLocal(PRESET_KEY, normal.preset);
  writeLocal(REPEAT_COUNT_KEY, String(normal.repeatCount));
  writeLocal(REPEAT_INTERVAL_KEY, String(normal.repeatIntervalSeconds));
  return normal;
}

interface ToneOutput {
  context: AudioContext;
  master: GainNode;
}

let toneOutput: ToneOutput | null = null;

function chimeOutput(): ToneOutput | null {
  if (toneOutput && toneOutput.context.state !== 'closed') return toneOutput;
  const scope = globalThis as { AudioContext?: typeof AudioContext };
  if (!scope.AudioContext) return null;
  try {
    const context = new scope.AudioContext();
    const master = context.createGain();
    master.connect(context.destination);
    toneOutput = { context, master };
    return toneOutput;
  } catch {
    return null;
  }
}

/** Two short sine tones, 880 Hz then 1174 Hz; false with the switch off (unless ignored) or when audio cannot start. */
export async function playChime(volume = readVolume(), ignoreSwitch = false): Promise<boolean> {
  if (!isSoundEnabled() && !ignoreSwitch) return false;
  if (!(await unlockNotificationAudio(volume))) return false;
  const output = chimeOutput();
  if (!output) return false;
  const { context, master } = output;
  try {
    if (context.state !== 'running') await context.resume();
  } catch {
    return false;
  }
  master.gain.value = clamp(volume, 0, 1);
  const tone = (frequency: number, start: number, length: number) => {
    const oscillator = context.createOscillator();
    const envelope = context.createGain();
    oscillator.type = 'sine';
    oscillator.frequency.value = frequency;
    envelope.gain.setValueAtTime(0.0001, start);
    envelope.gain.exponentialRampToValueAtTime(0.9, start + 0.01);
    envelope.gain.exponentialRampToValueAtTime(0.0001, start + length);
    oscillator.connect(envelope);
    envelope.connect(master);
    oscillator.start(start);
    oscillator.stop(start + length);
  };
  const first = context.currentTime + 0.01;
  tone(880, first, 0.09);
  tone(1174, first + 0.12, 0.11);
  return true;
}

let orderAudio: HTMLAudioElement | null = null;

/** The order sound (or the chime, by preset); `ignoreSwitch` for the settings screen's test play. */
export async function playOrderSound(options: { preset?: SoundPreset; volume?: number; ignoreSwitch?: boolean } = {}): Promise<boolean> {
  if (!isSoundEnabled() && !options.ignoreSwitch) return false;
  const preset = options.preset ?? readAppOrderSoundSettings().preset;
  const volume = options.volume ?? readVolume();
  if (preset === 'chime') return playChime(volume, options.ignoreSwitch === true);
  try {
    if (!orderAudio) {
      orderAudio = new Audio(ORDER_SOUND_URL);
      orderAudio.preload = 'auto';
    }
    orderAudio.currentTime = 0;
    orderAudio.volume = clamp(volume, 0, 1);
    await orderAudio.play();
    return true;
  } catch (failure) {
    console.warn('[POS audio] app-order play failed', failure);
    return false;
  }
}

/** Repeated app-order alerts by display number: start (replacing one running), stop, stop all. */
export function createAppOrderAlerts(play: () => unknown = () => playOrderSound()) {
  const running = new Map<string, ReturnType<typeof setTimeout>[]>();
  const stop = (orderId: string) => {
    for (const timer of running.get(orderId) ?? []) clearTimeout(timer);
    running.delete(orderId);
  };
  return {
    start(orderId: string) {
      stop(orderId);
      const { repeatCount, repeatIntervalSeconds } = readAppOrderSoundSettings();
      void play();
      const timers: ReturnType<typeof setTimeout>[] = [];
      for (let n = 1; n < repeatCount; n += 1) {
        timers.push(setTimeout(() => void play(), n * repeatIntervalSeconds * 1000));
      }
      const last = setTimeout(() => running.delete(orderId), repeatCount * repeatIntervalSeconds * 1000);
      running.set(orderId, [...timers, last]);
    },
    stop,
    running: () => [...running.keys()],
    stopAll() {
      for (const orderId of [...running.keys()]) stop(orderId);
    },
  };
}
