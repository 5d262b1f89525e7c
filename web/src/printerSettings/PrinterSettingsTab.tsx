// The printer tab of the settings dialog: printing on or off for this POS, the
// automatic prints of prepaid orders, cut modes, receipt and kitchen targets,
// and the search that prints a test page on every port at every speed. Every
// native change answers the printer status; the screen shows the last one.
import { useEffect, useRef, useState } from 'react';
import { isDesktopShell } from '../native/bridge';
import { failureText } from '../native/failureCodes';
import {
  checkPrinter,
  listPrinterPorts,
  probePrinter,
  setPrinterConfig,
  setPrinterCutMode,
  setPrinterEnabled,
} from '../native/printer';
import type { PrinterStatus } from '../native/types';
import { readPrepaidPrintSettings, savePrepaidPrintSettings, type PrepaidPrintSettings } from '../printing/printSettings';
import {
  CUT_MODES,
  PROBE_BAUD_RATES,
  busyKey,
  cutModeLabel,
  printerLabel,
  probeCombinations,
  searchSavedText,
  showsKitchenTargets,
  targetChange,
  targetsSavedText,
  toggleSelection,
  type PortSpeed,
  type ProbeResult,
  type TargetKind,
} from './printerRules';
import '../settings/settings.css';
import './printerSettings.css';

type ChangeKind = 'enabled' | 'receipt' | 'kitchen' | 'cut' | 'search' | 'save';
interface Message {
  text: string;
  failed: boolean;
}

/**
 * The answer of the last change of a section: a failure in the failure colour.
 * Its line is kept even when empty, so that an answer never moves the
 * checkboxes below it while a finger is on its way to them.
 */
function MessageLine({ message }: { message: Message | undefined }) {
  const failed = message?.failed === true;
  return (
    <p className={`settings-message-line ${failed ? 'settings-error' : 'settings-message'}`} role={failed ? 'alert' : 'status'}>
      {message?.text ?? ''}
    </p>
  );
}

const SAVED_FLASH_MS = 1500;
const UNKNOWN_STATUS: PrinterStatus = { enabled: true, connected: false, printers: [], error: null };

export function PrinterSettingsTab() {
  const desktop = isDesktopShell();
  const [ports, setPorts] = useState<string[]>([]);
  const [status, setStatus] = useState<PrinterStatus>(UNKNOWN_STATUS);
  const [running, setRunning] = useState<ReadonlySet<ChangeKind>>(new Set());
  const runningRef = useRef(new Set<ChangeKind>());
  const [messages, setMessages] = useState<Partial<Record<ChangeKind, Message>>>({});
  const [prepaid, setPrepaid] = useState<PrepaidPrintSettings>(readPrepaidPrintSettings);
  const [prepaidSaved, setPrepaidSaved] = useState(false);
  const [results, setResults] = useState<ProbeResult[]>([]);
  const [selection, setSelection] = useState<PortSpeed[]>([]);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    if (desktop) {
      void listPrinterPorts()
        .then((listed) => mounted.current && setPorts(listed))
        .catch(() => undefined);
      void checkPrinter().then((answer) => mounted.current && setStatus(answer));
    }
    return () => {
      mounted.current = false;
    };
  }, [desktop]);

  useEffect(() => {
    if (!prepaidSaved) return;
    const timer = setTimeout(() => setPrepaidSaved(false), SAVED_FLASH_MS);
    return () => clearTimeout(timer);
  }, [prepaidSaved]);

  const say = (kind: ChangeKind, text: string, failed = false) =>
    mounted.current && setMessages((shown) => ({ ...shown, [kind]: { text, failed } }));

  /** Runs one change of a kind, unless one of that kind is running. */
  const run = async (kind: ChangeKind, work: () => Promise<void>) => {
    if (runningRef.current.has(kind)) return;
    runningRef.current.add(kind);
    setRunning(new Set(runningRef.current));
    try {
      await work();
    } finally {
      runningRef.current.delete(kind);
      if (mounted.current) setRunning(new Set(runningRef.current));
    }
  };

  const keep = (answer: PrinterStatus) => mounted.current && setStatus(answer);

  const switchPrinting = (enabled: boolean) =>
    run('enabled', async () => {
      say('enabled', '');
      try {
        keep(await setPrinterEnabled(enabled));
      } catch (failure) {
        say('enabled', `출력 사용 토글 실패: ${failureText(failure)}`, true);
      }
    });

  const changePrepaid = (change: Partial<PrepaidPrintSettings>) => {
    const next = { ...prepaid, ...change };
    setPrepaid(next);
    savePrepaidPrintSettings(next);
    setPrepaidSaved(true);
  };

  const changeCut = (port: string, baudRate: number, mode: string) =>
    run('cut', async () => {
      try {
        keep(await setPrinterCutMode(port, baudRate, mode));
        say('cut', `${printerLabel(port, baudRate)} 컷 모드: ${cutModeLabel(mode)}로 저장됨`);
      } catch (failure) {
        say('cut', `컷 모드 저장 실패: ${failureText(failure)}`, true);
      }
    });

  const changeTarget = (kind: TargetKind, index: number, value: boolean) =>
    run(kind, async () => {
      const change = targetChange(status, index, kind, value);
      if ('refused' in change) {
        say(kind, change.refused, true);
        return;
      }
      try {
        const answer = await setPrinterConfig(change.entries);
        keep(answer);
        say(kind, targetsSavedText(answer, kind));
      } catch (failure) {
        say(kind, `저장 실패: ${failureText(failure)}`, true);
      }
    });

  const search = () =>
    run('search', async () => {
      const combinations = probeCombinations(ports);
      setResults(combinations);
      setSelection([]);
      say('save', '');
      for (const [index, combination] of combinations.entries()) {
        if (!mounted.current) return;
        let outcome: Pick<ProbeResult, 'status' | 'message'>;
        try {
          outcome = { status: 'success', message: await probePrinter(combination.port, combination.baudRate) };
        } catch (failure) {
          outcome = { status: 'error', message: failureText(failure) };
        }
        if (!mounted.current) return;
        setResults((shown) => shown.map((result, position) => (position === index ? { ...result, ...outcome } : result)));
      }
    });

  const saveSelection = () =>
    run('save', async () => {
      try {
        const answer = await setPrinterConfig(selection.map(({ port, baud_rate }) => ({ port, baud_rate })));
        keep(answer);
        say('save', searchSavedText(answer));
      } catch (failure) {
        say('save', `설정 실패: ${failureText(failure)}`, true);
      }
    });

  const isRunning = (kind: ChangeKind) => running.has(kind);
  const printers = status.printers;
  const anyFound = results.some((result) => result.status === 'success');
  const isSelected = (result: ProbeResult) =>
    selection.some((entry) => entry.port === result.port && entry.baud_rate === result.baudRate);

  return (
    <div className="printer-settings">
      <section>
        <label className="settings-check">
          <input
            type="checkbox"
            checked={status.enabled !== false}
            disabled={!desktop || isRunning('enabled')}
            onChange={(event) => void switchPrinting(event.target.checked)}
          />
          <span>이 POS에서 영수증/주방 출력 사용</span>
        </label>
        <p className="settings-hint">
          끄면 이 POS의 모든 영수증·주방·주문번호 출력이 생략됩니다. 매장 내 다른 POS의 출력에는 영향이 없습니다.
        </p>
        <MessageLine message={messages.enabled} />
      </section>

      <section>
        <h4>
          선결제 결제 자동 출력 {prepaidSaved && <span className="settings-saved">저장됨</span>}
        </h4>
        <p className="settings-hint">매장 선결제 잔액으로 결제한 주문에만 적용됩니다. 저장 즉시 이 POS의 자동 출력에 반영됩니다.</p>
        <label className="settings-check">
          <input
            type="checkbox"
            checked={prepaid.autoPrintReceipt}
            onChange={(event) => changePrepaid({ autoPrintReceipt: event.target.checked })}
          />
          <span>선결제 결제 영수증 자동 출력</span>
          <small>메인 POS 영수증을 자동으로 출력합니다.</small>
        </label>
        <label className="settings-check">
          <input
            type="checkbox"
            checked={prepaid.autoPrintKitchenTicket}
            onChange={(event) => changePrepaid({ autoPrintKitchenTicket: event.target.checked })}
          />
          <span>선결제 결제 주방빌지 자동 출력</span>
          <small>주문 생성 직후 주방 티켓 자동 발권을 제어합니다.</small>
        </label>
      </section>

      {status.enabled === false ? (
        <section className="settings-notice">
          <strong>출력 비활성화 상태</strong>
          <p>이 POS는 영수증/주방 출력을 하지 않습니다. 다시 사용하려면 위 토글을 켜세요.</p>
        </section>
      ) : (
        <>
          <section>
            <h4>현재 연결된 프린터</h4>
            {printers.length === 0 ? (
              <p className="settings-hint">설정된 프린터가 없습니다.</p>
            ) : (
              <div className="printer-chips">
                {printers.map((printer, index) => (
                  <span key={index} className={printer.connected ? 'printer-chip printer-chip-on' : 'printer-chip'}>
                    {printerLabel(printer.port, printer.baud_rate)} · {printer.connected ? '설정됨' : '비활성'}
                  </span>
                ))}
              </div>
            )}
            {status.error && <p className="settings-hint">{status.error}</p>}
          </section>

          {printers.length > 0 && (
            <section>
              <h4>컷 명령 모드 (용지 자르기)</h4>
              <p className="settings-hint">
                용지가 두 번 잘리던 매장은 기본값 modern을 유지하세요. modern으로 잘리지 않는 구형 프린터만 legacy 또는 both를
                사용하세요.
              </p>
              {printers.map((printer, index) => (
                <div key={index} className="printer-row" data-printer={busyKey(printer.port, printer.baud_rate)}>
                  <span>{printerLabel(printer.port, printer.baud_rate)}</span>
                  {CUT_MODES.map((choice) => (
                    <label key={choice.value} className="printer-choice">
                      <input
                        type="radio"
                        name={`cut-${index}`}
                        checked={(printer.cut_mode || 'modern') === choice.value}
                        disabled={!desktop || isRunning('cut')}
                        onChange={() => void changeCut(printer.port, printer.baud_rate, choice.value)}
                      />
                      {choice.label}
                    </label>
                  ))}
                </div>
              ))}
              <MessageLine message={messages.cut} />
            </section>
          )}

          {printers.length >= 2 && (
            <TargetSection
              kind="receipt"
              status={status}
              disabled={!desktop || isRunning('receipt')}
              message={messages.receipt}
              onChange={(index, value) => void changeTarget('receipt', index, value)}
            />
          )}
          {showsKitchenTargets(status) && (
            <TargetSection
              kind="kitchen"
              status={status}
              disabled={!desktop || isRunning('kitchen')}
              message={messages.kitchen}
              onChange={(index, value) => void changeTarget('kitchen', index, value)}
            />
          )}
        </>
      )}

      <section>
        <h4>프린터 탐색</h4>
        <p className="settings-hint">모든 포트와 보레이트 조합으로 테스트 출력합니다. 용지에 포트번호와 보레이트가 인쇄되면 아래에서 선택하세요.</p>
        {!desktop && (
          <p className="settings-warning">이 환경에서는 화면만 확인할 수 있습니다. 프린터는 데스크톱 앱에서만 동작합니다.</p>
        )}
        <button
          type="button"
          className="settings-button"
          disabled={isRunning('search') || ports.length === 0}
          onClick={() => void search()}
        >
          {isRunning('search') ? '탐색 중...' : `전체 포트 탐색 (${ports.length}개 포트 × ${PROBE_BAUD_RATES.length}개 보레이트)`}
        </button>
        {results.length > 0 && (
          <div className="printer-results">
            <h5>탐색 결과 — 출력 성공한 조합을 선택하세요</h5>
            <ul>
              {results.map((result) => (
                <li key={busyKey(result.port, result.baudRate)}>
                  <button
                    type="button"
                    className={isSelected(result) ? 'probe-result probe-selected' : 'probe-result'}
                    disabled={result.status !== 'success'}
                    title={result.message}
                    onClick={() => setSelection((chosen) => toggleSelection(chosen, result.port, result.baudRate))}
                  >
                    {result.status === 'pending' ? '⏳' : result.status === 'success' ? '✅' : '❌'} {result.port} · {result.baudRate}
                    {isSelected(result) && <strong> 선택됨</strong>}
                  </button>
                </li>
              ))}
            </ul>
          </div>
        )}
        {anyFound && (
          <div className="printer-save">
            <div className="printer-chips">
              {selection.map((entry) => (
                <span key={busyKey(entry.port, entry.baud_rate)} className="printer-chip printer-chip-on">
                  {printerLabel(entry.port, entry.baud_rate)}
                  <button
                    type="button"
                    aria-label={`${printerLabel(entry.port, entry.baud_rate)} 선택 해제`}
                    onClick={() => setSelection((chosen) => toggleSelection(chosen, entry.port, entry.baud_rate))}
                  >
                    ✕
                  </button>
                </span>
              ))}
            </div>
            <button
              type="button"
              className="settings-button settings-primary"
              disabled={isRunning('save') || selection.length === 0}
              onClick={() => void saveSelection()}
            >
              {isRunning('save')
                ? '저장 중...'
                : selection.length === 0
                  ? '위에서 ✅ 표시된 조합을 클릭해 선택하세요'
                  : `선택한 ${selection.length}대 프린터 설정 저장`}
            </button>
          </div>
        )}
        <MessageLine message={messages.save} />
      </section>
    </div>
  );
}

function TargetSection(props: {
  kind: TargetKind;
  status: PrinterStatus;
  disabled: boolean;
  message: Message | undefined;
  onChange(index: number, value: boolean): void;
}) {
  const receipt = props.kind === 'receipt';
  return (
    <section>
      <h4>{receipt ? '영수증 출력 대상' : '주방 티켓(주문서) 출력 대상'}</h4>
      <p className="settings-hint">
        {receipt
          ? '체크된 프린터에서만 영수증이 출력됩니다. 아무 곳도 체크하지 않으면 영수증이 출력되지 않습니다. 주방 티켓(주문서) 출력 대상은 아래에서 따로 지정합니다.'
          : '체크된 프린터에서만 키오스크·앱·POS 주문의 주방 티켓(주문서)이 출력됩니다. 같은 주문서가 2장씩 나오면 주문서가 필요 없는 프린터의 체크를 해제하세요.'}
      </p>
      {props.status.printers.map((printer, index) => (
        <label key={index} className="settings-check" data-target={`${props.kind}-${busyKey(printer.port, printer.baud_rate)}`}>
          <input
            type="checkbox"
            checked={receipt ? printer.receipt === true : printer.kitchen !== false}
            disabled={props.disabled}
            onChange={(event) => props.onChange(index, event.target.checked)}
          />
          <span>{printerLabel(printer.port, printer.baud_rate)}</span>
        </label>
      ))}
      <MessageLine message={props.message} />
    </section>
  );
}
