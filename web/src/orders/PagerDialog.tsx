// The pager number dialog after a paid counter order. It closes only once
// the number is saved or the order is completed without one.
import { useEffect, useRef, useState } from 'react';
import { Keypad } from '../ui/Keypad';
import { PAGER_INPUT_ERROR, PAGER_SAVE_RETRY, type PendingPagerInput } from './pagerInput';
import { pagerNumberOf } from './queueOrder';

export function PagerDialog({
  pending,
  save,
  onComplete,
}: {
  pending: PendingPagerInput;
  /** Saves the number or no number; rejects when the save failed. */
  save(number: number | null): Promise<void>;
  onComplete(number: number | null): void;
}) {
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState(false);
  const savingRef = useRef(false);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);

  const edit = (next: string) => {
    setError(null);
    setText(next.slice(0, 4));
  };

  const complete = async (number: number | null) => {
    if (savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    try {
      await save(number);
      onComplete(number);
    } catch {
      setFailed(true);
      setError(PAGER_SAVE_RETRY);
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const submit = () => {
    const number = pagerNumberOf(text);
    if (number === null) {
      setError(PAGER_INPUT_ERROR);
      return;
    }
    void complete(number);
  };

  return (
    <div className="pager-dialog-backdrop">
      <div className="pager-dialog" role="dialog" aria-modal="true" aria-label="진동벨 번호를 입력하세요">
        <h2>진동벨 번호를 입력하세요</h2>
        <p>주문 {pending.orderNumber} · 결제 완료</p>
        <label>
          진동벨 번호 (1~9999)
          <input
            ref={field}
            inputMode="numeric"
            maxLength={4}
            value={text}
            disabled={saving}
            onChange={(event) => edit(event.target.value)}
            onKeyDown={(event) => event.key === 'Enter' && submit()}
          />
        </label>
        <div aria-label="진동벨 숫자 키패드" role="group">
          <Keypad
            disabled={saving}
            onDigit={(digit) => edit(text + digit)}
            left={{ label: '지우기', title: '전체 지우기', onPress: () => edit('') }}
            right={{ label: '⌫', title: '한 자리 지우기', onPress: () => edit(text.slice(0, -1)) }}
          />
        </div>
        <small>장치 연결 기능이 아닙니다. 준비완료 후 직원이 직접 호출하세요.</small>
        {error && <p className="pager-dialog-error">{error}</p>}
        <button type="button" className="pager-dialog-submit" disabled={saving} onClick={submit}>
          {saving ? '번호 저장 중…' : failed ? '번호 저장 재시도' : '확인 · 번호 저장'}
        </button>
        <button type="button" disabled={saving} onClick={() => void complete(null)}>
          번호 없이 완료
        </button>
      </div>
    </div>
  );
}
