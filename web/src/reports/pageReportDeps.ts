// The reports' road in the running page: its database client with the
// anonymous session, the device identifier and the shell's version.
import { isSupabaseConfigured, recoverPosAuthSession, supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { awaitPosSession } from '../db/posSession';
import { readAppVersion } from '../native/appInfo';
import { isDesktopShell } from '../native/bridge';
import type { ReportDeps } from './reportCalls';

export const pageReportDeps: ReportDeps = {
  client: supabase,
  awaitSession: () => awaitPosSession(),
  recoverSession: recoverPosAuthSession,
  deviceId: getPosDeviceId,
  appVersion: readAppVersion,
};

/** Reports go out only from the desktop program with a configured database. */
export function reportsCanRun(): boolean {
  return isDesktopShell() && isSupabaseConfigured();
}
