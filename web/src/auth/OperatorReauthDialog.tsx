// The one PIN dialog that renews the operator session of the member who is
// logged in, shared by every call that was refused for want of it.
import { useEffect, useRef, useState } from 'react';
import { Keypad, PinDots } from '../ui/Keypad';
import { DEFAULT_AVATAR, type Staff } from './staff';
import './auth.css';

export function OperatorReauthDialog({
  member,
  onSubmit,
  onCancel,
}: {
  member: Staff;
  /** Checks the PIN; answers a hint to show when the dialog stays, else null. */
  onSubmit(pin: string): Promise<string | null>;
  onCancel(): void;
}) {
  const [pin, setPinState] = useState('');
  const [hint, setHint] = useState('');
  const [checking, setChecking] = useState(false);
  const busy = useRef(false);
  const pinRef = useRef('');
  const setPin = (next: string) => {
    pinRef.current = next;
    setPinState(next);
  };

  const check = async (full: string) => {
    busy.current = true;
    setChecking(true);
    const stays = await onSubmit(full);
    busy.current = false;
    setChecking(false);
    setPin('');
    if (stays !== null) setHint(stays);
  };

  const press = (digit: string) => {
    if (busy.current || pinRef.current.length >= 4) return;
    const next = pinRef.current + digit;
    setPin(next);
    if (next.length === 4) void check(next);
  };
  const erase = () => {
    if (!busy.current) setPin(pinRef.current.slice(0, -1));
  };
  const cancel = () => {
    if (!busy.current) onCancel();
  };

  // The dialog takes the digit, Backspace and Escape keys; nothing behind it sees them.
  const handlers = useRef({ press, erase, cancel });
  handlers.current = { press, erase, cancel };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const isDigit = /^[0-9]$/.test(event.key);
      if (!isDigit && event.key !== 'Backspace' && event.key !== 'Escape') return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (isDigit) handlers.current.press(event.key);
      else if (event.key === 'Backspace') handlers.current.erase();
      else handlers.current.cancel();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  return (
    <div className="auth-dialog-backdrop">
      <div className="auth-dialog" role="dialog" aria-modal="true" aria-label="직원 PIN 재확인">
        <div className="auth-avatar">{member.avatar || DEFAULT_AVATAR}</div>
        <div className="auth-member-name">{member.name}</div>
        <p className="auth-prompt">PIN을 입력해 주세요</p>
        <PinDots filled={pin.length} />
        <p className="auth-hint" role="status">
          {checking ? '확인 중...' : hint}
        </p>
        <Keypad
          disabled={checking}
          onDigit={press}
          left={{ label: '취소', onPress: cancel }}
          right={{ label: '⌫', title: '지우기', onPress: erase }}
        />
      </div>
    </div>
  );
}
