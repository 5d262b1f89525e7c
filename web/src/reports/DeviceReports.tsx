// The device status reports of the window "main": the version report, once
// per page after it succeeded, and the system report, at once and every six
// hours, both while a device order token is known. It shows nothing.
import { useEffect, useRef } from 'react';
import { collectSystemInfo } from '../native/system';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { pageReportDeps, reportsCanRun } from './pageReportDeps';
import { reportDeviceSystem, reportDeviceVersion, SYSTEM_REPORT_INTERVAL_MS, type ReportDeps } from './reportCalls';

export function DeviceReports({ deps = pageReportDeps }: { deps?: ReportDeps }) {
  const { deviceOrderToken } = useStoreConnection();
  const versionAsked = useRef(false);

  // The holder asks once in its life, whatever happens to the token later.
  useEffect(() => {
    if (!deviceOrderToken || versionAsked.current || !reportsCanRun()) return;
    versionAsked.current = true;
    void reportDeviceVersion(deps, deviceOrderToken);
  }, [deviceOrderToken, deps]);

  // Started over, with a run at once, whenever the token changes.
  useEffect(() => {
    if (!deviceOrderToken || !reportsCanRun()) return;
    let stopped = false;
    let running = false;
    const run = async () => {
      if (stopped || running) return;
      running = true;
      try {
        await reportDeviceSystem(deps, deviceOrderToken, collectSystemInfo);
      } finally {
        running = false;
      }
    };
    void run();
    const timer = setInterval(() => void run(), SYSTEM_REPORT_INTERVAL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [deviceOrderToken, deps]);

  return null;
}
