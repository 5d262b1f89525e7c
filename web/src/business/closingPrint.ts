// Printing the closing report of a closed day, with the status the dialogs show.
import { useCallback, useState } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { isDesktopShell } from '../native/bridge';
import { printDailyReport } from '../native/printer';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import type { CashCounts } from './cashCounts';
import { useBusiness } from './BusinessProvider';
import { buildClosingReport } from './closingReport';
import type { TodaySummary } from './staffSwitch';
import type { SettlementRpc } from './settlement';

export type ClosingPrintState = 'idle' | 'printing' | 'ok' | 'error' | 'skipped';

export interface ClosingPrintStatus {
  state: ClosingPrintState;
  message?: string;
}

export const AUTO_PRINT_OFF_TEXT = '마감 정산표 자동 출력이 꺼져 있어 인쇄를 건너뛰었습니다.';

const rpc: SettlementRpc = (name, args) => supabase.rpc(name, args) as unknown as ReturnType<SettlementRpc>;

/** The print status and the printer of the closing report (counts only when cash was counted). */
export function useClosingReportPrinter() {
  const { staff, operatorToken } = useAuth();
  const { connection, resolvedStoreId, deviceOrderToken } = useStoreConnection();
  // The day that was closed: its date, which a day closed after midnight keeps.
  const businessDate = useBusiness().todaySummary.date;
  const [status, setStatus] = useState<ClosingPrintStatus>({ state: 'idle' });

  const print = useCallback(
    async (counts: CashCounts | undefined, closed?: TodaySummary | null) => {
      if (!isDesktopShell()) {
        setStatus({ state: 'skipped', message: '데스크톱 앱에서 실행 중이 아니어서 정산표 인쇄를 건너뛰었습니다.' });
        return;
      }
      const storeId = resolvedStoreId ?? connection?.storeId ?? null;
      if (!storeId) {
        setStatus({ state: 'skipped', message: '매장 연결이 없어 정산표를 인쇄할 수 없습니다.' });
        return;
      }
      setStatus({ state: 'printing' });
      if (!staff?.id || !operatorToken || !deviceOrderToken) {
        setStatus({ state: 'error', message: '매출 조회 권한이 만료되었습니다. 관리자 계정으로 다시 로그인해 주세요.' });
        return;
      }
      try {
        const data = await buildClosingReport({
          rpc,
          storeId,
          businessDate,
          closedAt: new Date(),
          cashierName: staff.name,
          storeName: connection?.storeName ?? null,
          credentials: { operatorToken, deviceId: getPosDeviceId(), staffId: staff.id, deviceOrderToken },
          counts,
          drawerExpectedCash: closed?.drawerExpectedCash,
        });
        const answer = await printDailyReport(data);
        setStatus({ state: 'ok', message: String(answer ?? '') });
      } catch (failure) {
        setStatus({ state: 'error', message: failure instanceof Error ? failure.message : String(failure) });
      }
    },
    [staff, operatorToken, connection, resolvedStoreId, deviceOrderToken, businessDate],
  );

  return { status, setStatus, print };
}
