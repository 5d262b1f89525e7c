// The pairing code screen: "MIR-" and six boxes for the code an administrator issued.
import { useEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent } from 'react';
import { useAppVersion } from '../native/appInfo';
import { boxCharacter, pastedCode, PAIRING_CODE_LENGTH } from './pairingRules';
import { useStoreConnection } from './StoreConnectionProvider';
import './pairing.css';

/** The product's name over the brand panel of both pairing screens. */
export function PairingBrandHeading() {
  return (
    <>
      <div className="pairing-brand-logo">☕ Mirelund</div>
      <div className="pairing-brand-sub">POS System</div>
    </>
  );
}

const emptyBoxes = () => Array.from({ length: PAIRING_CODE_LENGTH }, () => '');

export function PairingCodeScreen() {
  const { connectWithToken, requiresReconnect, isVerifying } = useStoreConnection();
  const version = useAppVersion();
  const [boxes, setBoxes] = useState<string[]>(emptyBoxes);
  const [error, setError] = useState<string | null>(null);
  const [connected, setConnected] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const inputs = useRef<Array<HTMLInputElement | null>>([]);

  const focusBox = (index: number) => inputs.current[index]?.focus();
  useEffect(() => focusBox(0), []);

  const complete = boxes.every((box) => box !== '');
  const running = submitting || isVerifying;

  const typeInto = (index: number, content: string) => {
    const character = boxCharacter(content);
    setBoxes((current) => current.map((box, at) => (at === index ? character : box)));
    setError(null);
    if (character && index < PAIRING_CODE_LENGTH - 1) focusBox(index + 1);
  };

  const paste = (event: ClipboardEvent<HTMLInputElement>) => {
    event.preventDefault();
    const pasted = pastedCode(event.clipboardData.getData('text'));
    setBoxes(pasted.boxes);
    setError(null);
    focusBox(pasted.focus);
  };

  const submit = async () => {
    if (!complete || running) return;
    setSubmitting(true);
    const result = await connectWithToken(`MIR-${boxes.join('')}`);
    setSubmitting(false);
    if (result.success) setConnected(result.storeName);
    else setError(result.error || '토큰 검증 실패');
  };

  const keyDown = (index: number, event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Backspace' && boxes[index] === '' && index > 0) focusBox(index - 1);
    if (event.key === 'Enter') void submit();
  };

  const retry = () => {
    setBoxes(emptyBoxes());
    setError(null);
    focusBox(0);
  };

  return (
    <div className="pairing-screen">
      <aside className="pairing-brand pairing-brand-code">
        <PairingBrandHeading />
        <p className="pairing-brand-text">
          매장 연결 토큰을 입력하여
          <br />
          POS 시스템을 활성화하세요
        </p>
        <div className="pairing-brand-foot">
          <span>● Online</span>
          <span>POS v{version}</span>
        </div>
      </aside>
      <main className="pairing-form">
        {connected !== null ? (
          <div className="pairing-done" role="status">
            <h1>매장 연결 완료</h1>
            <p className="pairing-done-store">{connected}</p>
            <p>POS 시스템이 활성화됩니다...</p>
          </div>
        ) : (
          <div className="pairing-card">
            <h1>매장 연결</h1>
            <p className="pairing-subtitle">관리자에게 발급받은 매장 토큰을 입력해주세요</p>
            {requiresReconnect && (
              <p className="pairing-notice" role="alert">
                기존 단말 연결 권한이 만료되었거나 안전한 주문 권한이 없습니다. 새 토큰으로 매장을 다시 연결해 주세요.
              </p>
            )}
            <div className={`pairing-code${error ? ' pairing-code-error' : ''}`}>
              <span className="pairing-code-fixed">MIR</span>
              <span className="pairing-code-fixed">-</span>
              {boxes.map((box, index) => (
                <input
                  key={index}
                  ref={(element) => {
                    inputs.current[index] = element;
                  }}
                  className="pairing-code-box"
                  aria-label={`연결코드 ${index + 1}번째 자리`}
                  value={box}
                  autoComplete="off"
                  spellCheck={false}
                  disabled={running}
                  onChange={(event) => typeInto(index, event.target.value)}
                  onPaste={paste}
                  onKeyDown={(event) => keyDown(index, event)}
                />
              ))}
            </div>
            {error !== null && (
              <div className="pairing-error" role="alert">
                <p>{error}</p>
                <button type="button" className="pairing-secondary" onClick={retry}>
                  다시 입력
                </button>
              </div>
            )}
            <button type="button" className="pairing-primary" disabled={!complete || running} onClick={() => void submit()}>
              {running ? '검증 중...' : '연결하기'}
            </button>
            <p className="pairing-help">토큰은 Admin 시스템의 디바이스 관리에서 발급받을 수 있습니다</p>
          </div>
        )}
      </main>
    </div>
  );
}
