// The frame and small parts shared by the discount dialogs.
import { useEffect, useRef, type ReactNode } from 'react';

/** A dialog whose backdrop closes it unless `busy`. */
export function DiscountModal({
  label,
  busy,
  onClose,
  wide,
  children,
}: {
  label: string;
  busy?: boolean;
  onClose(): void;
  wide?: boolean;
  children: ReactNode;
}) {
  return (
    <div className="order-modal-backdrop" role="presentation" onClick={() => !busy && onClose()}>
      <div
        className={`order-modal discount-modal${wide ? ' order-modal-wide' : ''}`}
        role="dialog"
        aria-label={label}
        onClick={(event) => event.stopPropagation()}
      >
        {children}
      </div>
    </div>
  );
}

/** A ref focused 50 ms after the dialog opens. */
export function useLateFocus<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  useEffect(() => {
    const timer = setTimeout(() => ref.current?.focus(), 50);
    return () => clearTimeout(timer);
  }, []);
  return ref;
}

/** Input handlers that clean the text on every change and again when a composition ends. */
export function cleanedInput(setValue: (value: string) => void, clean: (text: string) => string) {
  return {
    onChange: (event: React.ChangeEvent<HTMLInputElement>) => setValue(clean(event.target.value)),
    onCompositionEnd: (event: React.CompositionEvent<HTMLInputElement>) => setValue(clean(event.currentTarget.value)),
  };
}

export function Keypad({ keys, onKey, disabled }: { keys: string[]; onKey(key: string): void; disabled?: boolean }) {
  return (
    <div className="digit-pad">
      {keys.map((key) => (
        <button key={key} type="button" disabled={disabled} onClick={() => onKey(key)}>
          {key}
        </button>
      ))}
    </div>
  );
}

export const DIGIT_KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9', 'C', '0', '⌫'];

/** The buttons of a code check: "취소" and "확인" before an answer, "<again>" and "적용 →" after it. */
export function CheckActions({
  answered,
  againText,
  onAgain,
  canApply,
  onApply,
  checking,
  canCheck,
  onCheck,
  onCancel,
}: {
  answered: boolean;
  againText: string;
  onAgain(): void;
  canApply: boolean;
  onApply(): void;
  checking: boolean;
  canCheck: boolean;
  onCheck(): void;
  onCancel(): void;
}) {
  return (
    <div className="order-modal-actions">
      {answered ? (
        <>
          <button type="button" onClick={onAgain}>
            {againText}
          </button>
          <button type="button" className="primary" disabled={!canApply} onClick={onApply}>
            적용 →
          </button>
        </>
      ) : (
        <>
          <button type="button" disabled={checking} onClick={onCancel}>
            취소
          </button>
          <button type="button" className="primary" disabled={checking || !canCheck} onClick={onCheck}>
            {checking ? '확인 중…' : '확인'}
          </button>
        </>
      )}
    </div>
  );
}
