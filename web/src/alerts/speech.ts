// The spoken "your order is ready" in the language the customer ordered in,
// with the order number read the way staff would read it aloud.
import { isDesktopShell } from '../native/bridge';
import { speakKorean, type SpeechLanguage } from '../native/speech';
import { isSoundEnabled } from './soundSwitch';

export const SPEECH_DEBOUNCE_MS = 800;

const LETTER_NAMES: Record<string, string> = {
  A: '에이', B: '비', C: '씨', D: '디', E: '이', F: '에프', G: '지', H: '에이치', I: '아이', J: '제이', K: '케이',
  L: '엘', M: '엠', N: '엔', O: '오', P: '피', Q: '큐', R: '알', S: '에스', T: '티', U: '유', V: '브이',
  W: '더블유', X: '엑스', Y: '와이', Z: '지',
};
const DIGITS = ['', '일', '이', '삼', '사', '오', '육', '칠', '팔', '구'];
const PLACES = ['', '십', '백', '천'];

/** A run of digits in Sino-Korean numerals: 0 "영", 42 "사십이", 110 "백십", 1005 "천오". */
export function sinoKoreanNumber(digits: string): string {
  const value = String(Number(digits));
  if (value === '0') return '영';
  return [...value]
    .map((digit, index) => {
      const place = value.length - 1 - index;
      const d = Number(digit);
      if (d === 0) return '';
      return (d === 1 && place > 0 ? '' : DIGITS[d]) + (PLACES[place] ?? '');
    })
    .join('');
}

const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

/** "a-042" → "A 042". */
export function spacedOrderNumber(orderNumber: string): string {
  return collapse(
    orderNumber
      .trim()
      .toUpperCase()
      .replace(/[-_/]/g, ' ')
      .replace(/([A-Z])(?=\d)/g, '$1 '),
  );
}

/** "A-042" → "에이 사십이". */
export function koreanOrderNumber(orderNumber: string): string {
  return collapse(
    orderNumber
      .trim()
      .toUpperCase()
      .replace(/[A-Z]/g, (letter) => `${LETTER_NAMES[letter]} `)
      .replace(/\d+/g, (run) => sinoKoreanNumber(run))
      .replace(/[-_/]/g, ' '),
  );
}

/** The order-ready text of the language; Korean for any other. */
export function orderReadyText(orderNumber: string, language: string | null | undefined): string {
  switch (language) {
    case 'en':
      return `Order number ${spacedOrderNumber(orderNumber)}, your order is ready.`;
    case 'ja':
      return `${spacedOrderNumber(orderNumber)}番のお客様、ご注文の商品が出来上がりました。`;
    case 'zh':
      return `${spacedOrderNumber(orderNumber)}号顾客，您点的餐已经准备好了。`;
    default:
      return `${koreanOrderNumber(orderNumber)}번 고객님, 주문하신 메뉴가 준비되었습니다.`;
  }
}

const SPEECH_TAGS: Record<SpeechLanguage, string> = { ko: 'ko-KR', en: 'en-US', zh: 'zh-CN', ja: 'ja-JP' };

function speakInWebView(text: string, language: SpeechLanguage, fallbackText: string | null): void {
  const synthesis = typeof window !== 'undefined' ? window.speechSynthesis : undefined;
  if (!synthesis || typeof SpeechSynthesisUtterance === 'undefined') return;
  synthesis.cancel();
  const voices = synthesis.getVoices();
  let spoken = text;
  let tag = language;
  let voice = voices.find((candidate) => candidate.lang.toLowerCase().startsWith(language));
  if (!voice && language !== 'ko' && voices.length > 0 && fallbackText) {
    spoken = fallbackText;
    tag = 'ko';
    voice = voices.find((candidate) => candidate.lang.toLowerCase().startsWith('ko'));
  }
  const utterance = new SpeechSynthesisUtterance(spoken);
  utterance.lang = SPEECH_TAGS[tag];
  if (voice) utterance.voice = voice;
  utterance.rate = 0.95;
  utterance.pitch = 1.1;
  utterance.volume = 1;
  setTimeout(() => synthesis.speak(utterance), 50);
}

let pending: ReturnType<typeof setTimeout> | null = null;

/**
 * Speaks that the order is ready, 800 ms after the last such request (a
 * newer one replaces it). Nothing is said with the sound switch off.
 */
export function speakOrderReady(orderNumber: string, language?: string | null): void {
  if (!isSoundEnabled()) return;
  const lang: SpeechLanguage = language === 'en' || language === 'ja' || language === 'zh' ? language : 'ko';
  const text = orderReadyText(orderNumber, lang);
  const fallbackText = lang === 'ko' ? null : orderReadyText(orderNumber, 'ko');
  if (pending) clearTimeout(pending);
  pending = setTimeout(() => {
    pending = null;
    if (!text.trim()) return;
    if (isDesktopShell()) {
      speakKorean(text, lang, fallbackText).catch(() => undefined);
    } else {
      speakInWebView(text, lang, fallbackText);
    }
  }, SPEECH_DEBOUNCE_MS);
}
