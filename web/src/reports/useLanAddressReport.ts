// The LAN address report: sent whenever the store and the device order token
// are both known and either changes, so that the shop's other devices find
// this POS.
import { useEffect } from 'react';
import { getLocalLanIp } from '../native/system';
import { pageReportDeps, reportsCanRun } from './pageReportDeps';
import { reportLanAddress, type ReportDeps } from './reportCalls';

export function useLanAddressReport(storeId: string | null, deviceOrderToken: string | null, deps: ReportDeps = pageReportDeps): void {
  useEffect(() => {
    if (!storeId || !deviceOrderToken || !reportsCanRun()) return;
    void reportLanAddress(deps, storeId, deviceOrderToken, getLocalLanIp);
  }, [storeId, deviceOrderToken, deps]);
}
