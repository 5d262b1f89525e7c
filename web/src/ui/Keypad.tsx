// The numeric keypad and the PIN dots of every PIN entry of the POS.
import './keypad.css';

export interface KeypadKey {
  label: string;
  onPress(): void;
  /** Read aloud by assistive technology where the label is a symbol. */
  title?: string;
}

const DIGIT_ROWS = [
  ['1', '2', '3'],
  ['4', '5', '6'],
  ['7', '8', '9'],
];

/** Digits 1-9, then the left key, 0 and the right key. */
export function Keypad({
  onDigit,
  left,
  right,
  disabled = false,
}: {
  onDigit(digit: string): void;
  left: KeypadKey;
  right: KeypadKey;
  disabled?: boolean;
}) {
  const digit = (value: string) => (
    <button key={value} type="button" className="pos-keypad-key" disabled={disabled} onClick={() => onDigit(value)}>
      {value}
    </button>
  );
  const action = (key: KeypadKey) => (
    <button
      type="button"
      className="pos-keypad-key pos-keypad-action"
      disabled={disabled}
      title={key.title}
      aria-label={key.title}
      onClick={key.onPress}
    >
      {key.label}
    </button>
  );
  return (
    <div className="pos-keypad">
      {DIGIT_ROWS.flat().map(digit)}
      {action(left)}
      {digit('0')}
      {action(right)}
    </div>
  );
}

/** Four dots, filled for each digit entered; red while an error is shown. */
export function PinDots({ filled, error = false, length = 4 }: { filled: number; error?: boolean; length?: number }) {
  return (
    <div className={`pos-pin-dots${error ? ' pos-pin-dots-error' : ''}`} aria-hidden="true">
      {Array.from({ length }, (_, index) => (
        <span key={index} className={`pos-pin-dot${index < filled ? ' pos-pin-dot-filled' : ''}`} />
      ))}
    </div>
  );
}
