// Reading a text aloud through the native speech program.
import { invokeNative } from './bridge';

export type SpeechLanguage = 'ko' | 'en' | 'zh' | 'ja';

/** Starts speaking and answers at once; an empty text says nothing. */
export const speakKorean = (text: string, lang?: SpeechLanguage | null, fallbackText?: string | null) =>
  invokeNative<null>('speak_korean', { text, lang: lang ?? null, fallbackText: fallbackText ?? null });
