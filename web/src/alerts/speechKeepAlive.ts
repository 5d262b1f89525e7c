// Web views let speech synthesis fall asleep and load their voices late; while
// the working screens are shown the voices are asked for whenever they change
// and the synthesis is nudged awake every 10 s when it is silent.

export const SPEECH_RESUME_INTERVAL_MS = 10_000;

/** Starts both watches; answers the operation that stops them. */
export function startSpeechKeepAlive(): () => void {
  const synthesis = typeof window !== 'undefined' ? window.speechSynthesis : undefined;
  if (!synthesis) return () => undefined;
  const loadVoices = () => {
    synthesis.getVoices();
  };
  loadVoices();
  synthesis.addEventListener('voiceschanged', loadVoices);
  const timer = setInterval(() => {
    if (!synthesis.speaking) synthesis.resume();
  }, SPEECH_RESUME_INTERVAL_MS);
  return () => {
    clearInterval(timer);
    synthesis.removeEventListener('voiceschanged', loadVoices);
  };
}
