// The native commands that describe this computer: its system report and its
// address on the shop's LAN.
import { invokeNative } from './bridge';

/** `collect_system_info`: the system report, passed on as the command wrote it. */
export function collectSystemInfo(): Promise<unknown> {
  return invokeNative('collect_system_info');
}

/** `get_local_lan_ip`: the address of the adapter with the default route. */
export function getLocalLanIp(): Promise<unknown> {
  return invokeNative('get_local_lan_ip');
}
