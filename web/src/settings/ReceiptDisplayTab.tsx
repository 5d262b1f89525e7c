// How this POS prints the items of its receipts: names in full, masked or
// hidden, options and item prices left out. Saved at once, per device.
import { useEffect, useState } from 'react';
import { readReceiptDisplaySettings, saveReceiptDisplaySettings, type MenuNameMode, type ReceiptDisplaySettings } from '../printing/printSettings';
import { shownMenuName } from '../printing/receiptDisplay';

const SAVED_FLASH_MS = 1500;
const SAMPLE_NAME = '미렐룬드 라떼';

const NAME_MODES: ReadonlyArray<{ value: MenuNameMode; label: string; description: string }> = [
  { value: 'full', label: '그대로 표시', description: '메뉴 이름을 그대로 출력' },
  { value: 'masked', label: '별표 마스킹', description: '첫 글자만 표시하고 나머지는 ***' },
  { value: 'hidden', label: '완전 숨김', description: "메뉴 이름을 '상품' 으로 대체" },
];

/** The preview's item lines as the settings print them. */
export function receiptPreviewLines(settings: ReceiptDisplaySettings): string[] {
  const name = shownMenuName(SAMPLE_NAME, settings.menuNameMode);
  const lines = settings.hideItemPrices
    ? ['상품명                수량', `${name.padEnd(20)}  2개`]
    : ['상품명          수량    단가  할인    금액', `${name.padEnd(14)}  2개  4,500원     0   9,000`];
  if (!settings.hideOptions) lines.push('  ▶ ICED, 샷추가');
  return lines;
}

export function ReceiptDisplayTab() {
  const [settings, setSettings] = useState<ReceiptDisplaySettings>(readReceiptDisplaySettings);
  const [saved, setSaved] = useState(0);

  useEffect(() => {
    if (!saved) return;
    const timer = setTimeout(() => setSaved(0), SAVED_FLASH_MS);
    return () => clearTimeout(timer);
  }, [saved]);

  const change = (next: Partial<ReceiptDisplaySettings>) => {
    const whole = { ...settings, ...next };
    setSettings(whole);
    saveReceiptDisplaySettings(whole);
    setSaved((count) => count + 1);
  };

  return (
    <div>
      <h4>
        영수증 출력 항목 {saved > 0 && <span className="settings-saved">저장됨</span>}
      </h4>
      <p className="settings-hint">이 POS에서 인쇄되는 영수증의 표시 내용을 조절합니다. 단말별 설정이며 저장 즉시 적용됩니다.</p>
      <p className="settings-hint">합계·부가세·매장 정보(사업자번호/대표자)는 법정 영수증 요건이라 항상 출력됩니다.</p>
      <section>
        <h4>메뉴 이름</h4>
        {NAME_MODES.map((mode) => (
          <label key={mode.value} className="settings-check">
            <input
              type="radio"
              name="menuNameMode"
              value={mode.value}
              checked={settings.menuNameMode === mode.value}
              onChange={() => change({ menuNameMode: mode.value })}
            />
            <span>{mode.label}</span>
            <small>{mode.description}</small>
          </label>
        ))}
      </section>
      <section>
        <label className="settings-check">
          <input type="checkbox" checked={settings.hideOptions} onChange={(event) => change({ hideOptions: event.target.checked })} />
          <span>옵션 내역 숨김</span>
          <small>▶ M / 샷추가 등 옵션 줄을 출력하지 않음</small>
        </label>
        <label className="settings-check">
          <input type="checkbox" checked={settings.hideItemPrices} onChange={(event) => change({ hideItemPrices: event.target.checked })} />
          <span>개별 상품 가격 숨김</span>
          <small>줄별 단가·금액을 숨기고 상품명·수량만 표시 (합계는 유지)</small>
        </label>
      </section>
      <h4>미리보기 (상품 줄)</h4>
      <div className="receipt-preview" aria-label="영수증 미리보기">
        {receiptPreviewLines(settings).join('\n')}
      </div>
    </div>
  );
}
