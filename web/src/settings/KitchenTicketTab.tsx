// The kitchen ticket layout of this POS: a size per element, the separator
// switch, the default, a sample print, and a preview of the sample ticket.
import { useEffect, useRef, useState } from 'react';
import { isDesktopShell } from '../native/bridge';
import { failureText } from '../native/failureCodes';
import { getKitchenTicketLayout, printKitchenTicketSample, setKitchenTicketLayout } from '../native/printer';
import type { KitchenTicketLayout, TicketSize } from '../native/types';
import { DEFAULT_KITCHEN_LAYOUT, LAYOUT_ELEMENTS, SIZE_CHOICES, kitchenPreviewLines, type PreviewLine } from './kitchenLayout';

type Load = { state: 'loading' } | { state: 'failed'; error: string } | { state: 'ready' };

const PREVIEW_SCALE: Record<PreviewLine['size'], { fontSize: string; transform?: string }> = {
  normal: { fontSize: '12px' },
  double_height: { fontSize: '12px', transform: 'scaleY(2)' },
  double: { fontSize: '24px' },
  quad: { fontSize: '48px' },
};

export function KitchenTicketTab() {
  const desktop = isDesktopShell();
  const [load, setLoad] = useState<Load>({ state: 'loading' });
  const [layout, setLayout] = useState<KitchenTicketLayout>(DEFAULT_KITCHEN_LAYOUT);
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<{ ok: boolean; text: string } | null>(null);
  const [printing, setPrinting] = useState(false);
  const printingRef = useRef(false);
  const [printMessage, setPrintMessage] = useState<string | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    if (desktop) {
      getKitchenTicketLayout()
        .then((stored) => {
          if (!mounted.current) return;
          setLayout(stored);
          setLoad({ state: 'ready' });
        })
        .catch((failure) => mounted.current && setLoad({ state: 'failed', error: failureText(failure) }));
    }
    return () => {
      mounted.current = false;
    };
  }, [desktop]);

  if (!desktop) return <p className="settings-hint">주방 빌지 설정은 데스크톱 앱에서만 사용할 수 있습니다.</p>;
  if (load.state === 'loading') return <p>로딩 중...</p>;
  if (load.state === 'failed') return <p className="settings-error">설정을 불러올 수 없습니다. 설정 로드 실패: {load.error}</p>;

  const save = async (next: KitchenTicketLayout) => {
    setLayout(next);
    setSaving(true);
    setMessage(null);
    try {
      const stored = await setKitchenTicketLayout(next);
      if (!mounted.current) return;
      setLayout(stored);
      setMessage({ ok: true, text: '저장됨' });
    } catch (failure) {
      if (mounted.current) setMessage({ ok: false, text: `저장 실패: ${failureText(failure)}` });
    } finally {
      if (mounted.current) setSaving(false);
    }
  };

  const printSample = async () => {
    if (printingRef.current) return;
    printingRef.current = true;
    setPrinting(true);
    setPrintMessage(null);
    try {
      const answer = await printKitchenTicketSample();
      const text = typeof answer === 'string' ? answer : '';
      if (mounted.current) setPrintMessage(text ? `테스트 출력 완료 — ${text}` : '테스트 출력 완료');
    } catch (failure) {
      if (mounted.current) setPrintMessage(`테스트 출력 실패: ${failureText(failure)}`);
    } finally {
      printingRef.current = false;
      if (mounted.current) setPrinting(false);
    }
  };

  return (
    <div className="settings-layout">
      <div>
        <h4>주방 빌지 레이아웃</h4>
        <p className="settings-hint">이 POS 에서 출력하는 주방 빌지의 글자 크기와 표시 요소를 매장에 맞게 조절합니다.</p>
        <p className="settings-hint">변경 즉시 다음 주문부터 반영됩니다. (이 POS 의 로컬 설정 — 같은 매장 다른 POS 와 별개)</p>
        {LAYOUT_ELEMENTS.map((element) => (
          <label key={element.key} className="settings-layout-row">
            <span>
              {element.label}
              <small>{element.description}</small>
            </span>
            <select
              name={element.key}
              value={layout[element.key]}
              disabled={saving}
              onChange={(event) => void save({ ...layout, [element.key]: event.target.value as TicketSize })}
            >
              {SIZE_CHOICES.filter((choice) => element.mayHide || choice.value !== 'hide').map((choice) => (
                <option key={choice.value} value={choice.value}>
                  {choice.label}
                </option>
              ))}
            </select>
          </label>
        ))}
        <label className="settings-check">
          <input
            type="checkbox"
            checked={layout.show_separator}
            disabled={saving}
            onChange={(event) => void save({ ...layout, show_separator: event.target.checked })}
          />
          <span>구분선(점선) 표시</span>
        </label>
        {message && <p className={message.ok ? 'settings-saved' : 'settings-error'}>{message.text}</p>}
        <div className="settings-field">
          <button type="button" className="settings-button" disabled={saving} onClick={() => void save(DEFAULT_KITCHEN_LAYOUT)}>
            기본값
          </button>
          <button type="button" className="settings-button" disabled={printing} onClick={() => void printSample()}>
            {printing ? '출력 중...' : '테스트 출력'}
          </button>
        </div>
        {printMessage && <p className="settings-message">{printMessage}</p>}
      </div>
      <div>
        <h4>미리보기</h4>
        <div className="ticket-preview" aria-label="주방 빌지 미리보기">
          {kitchenPreviewLines(layout).map((line, index) => (
            <div
              key={index}
              data-size={line.size}
              style={{
                fontSize: PREVIEW_SCALE[line.size].fontSize,
                fontWeight: line.bold ? 700 : 400,
                transform: PREVIEW_SCALE[line.size].transform,
                transformOrigin: 'top left',
                height: line.size === 'double_height' ? '2.4em' : undefined,
              }}
            >
              {line.text}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
