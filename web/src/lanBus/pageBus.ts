// The LAN bus of the page: one client, made and started on first use, to the
// relay on this computer, sending as this POS's store.
import { readStoredStoreId } from '../store/pairingStorage';
import { LanBusClient } from './LanBusClient';

export const LAN_BUS_URL = 'ws://127.0.0.1:8787/ws';
export const LAN_BUS_SOURCE = 'pos-main';

let bus: LanBusClient | null = null;

export function getLanBus(): LanBusClient {
  if (!bus) {
    console.log(`[lan-bus] 초기 구성 — url=${LAN_BUS_URL}`);
    // The store is read once: every pairing change reloads the page.
    bus = new LanBusClient({ url: LAN_BUS_URL, storeId: readStoredStoreId()?.trim() ?? '', source: LAN_BUS_SOURCE });
    bus.start();
  }
  return bus;
}
