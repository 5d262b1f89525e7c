// The settings dialog of the administration page: general settings, printers,
// the kitchen ticket layout, the receipt display and the Naver Pay connect
// page. Except the kiosk waiting time, which the store shares, everything here
// belongs to this POS only.
import { useMemo, useState, type MouseEvent } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { NpayConnectPanel } from '../naverPayConnect/NpayConnectPanel';
import { PrinterSettingsTab } from '../printerSettings/PrinterSettingsTab';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { GeneralTab } from './GeneralTab';
import { KitchenTicketTab } from './KitchenTicketTab';
import { ReceiptDisplayTab } from './ReceiptDisplayTab';
import { SalesAggregateScreen } from '../salesAggregate/SalesAggregateScreen';
import { useKioskWaitSetting } from './kioskWait';
import './settings.css';

type Tab = 'general' | 'printer' | 'kitchenTicket' | 'receipt' | 'npayConnect';
type Step = Tab | 'salesAggregate';

const TABS: ReadonlyArray<[Tab, string]> = [
  ['general', '일반 설정'],
  ['printer', '프린터 설정'],
  ['kitchenTicket', '주방 빌지'],
  ['receipt', '영수증 항목'],
  ['npayConnect', 'Npay Connect LAN 준비'],
];

export function SettingsDialog({ onClose }: { onClose: () => void }) {
  const [step, setStep] = useState<Step>('general');
  const { staff, operatorToken } = useAuth();
  const pairing = useStoreConnection();
  const storeId = pairing.resolvedStoreId;
  const proofs = useMemo(
    () => ({ deviceOrderToken: pairing.deviceOrderToken, operatorToken, deviceId: getPosDeviceId(), staffId: staff?.id ?? null }),
    [pairing.deviceOrderToken, operatorToken, staff?.id],
  );
  const kioskWait = useKioskWaitSetting(storeId ? supabase : null, storeId, proofs);

  // The day closing's own steps cover the screen with their backdrop, so a
  // click outside never reaches this one while a close runs.
  const closeOutside = (event: MouseEvent) => {
    if (event.target === event.currentTarget) onClose();
  };
  const onTab = step !== 'salesAggregate';

  return (
    <div className="settings-backdrop" onClick={closeOutside}>
      <div
        className="settings-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={onTab ? '설정' : '매출 집계'}
        style={{ width: step === 'kitchenTicket' ? 880 : 520 }}
      >
        <header>
          <h2>{onTab ? '설정' : '매출 집계'}</h2>
        </header>
        {onTab && (
          <nav className="settings-tabs">
            {TABS.map(([tab, label]) => (
              <button key={tab} type="button" aria-pressed={step === tab} onClick={() => setStep(tab)}>
                {label}
              </button>
            ))}
          </nav>
        )}
        <div className="settings-body">
          {step === 'general' && (
            <GeneralTab
              kioskWait={kioskWait}
              store={{ storeName: pairing.connection?.storeName ?? null, disconnect: pairing.disconnect }}
              onSalesAggregate={() => setStep('salesAggregate')}
            />
          )}
          {step === 'printer' && <PrinterSettingsTab />}
          {step === 'kitchenTicket' && <KitchenTicketTab />}
          {step === 'receipt' && <ReceiptDisplayTab />}
          {step === 'npayConnect' && <NpayConnectPanel />}
          {step === 'salesAggregate' && <SalesAggregateScreen />}
        </div>
        <footer className="settings-footer">
          {onTab ? (
            <button type="button" className="settings-button" onClick={onClose}>
              닫기
            </button>
          ) : (
            <button type="button" className="settings-button" onClick={() => setStep('general')}>
              뒤로
            </button>
          )}
        </footer>
      </div>
    </div>
  );
}
