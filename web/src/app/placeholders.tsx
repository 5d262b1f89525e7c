// Stand-ins for the areas of the interface that are not built yet. The route
// table needs a target for each path; each stand-in goes when its area lands.
import type { StorePairingState } from './pairingGate';

const UNPAIRED: StorePairingState = { resolvedStoreId: null, deviceOrderToken: null, requiresCredentialUpgrade: false };

/** Until store pairing exists no device can be paired. */
export function usePairingPlaceholder(): StorePairingState {
  return UNPAIRED;
}

/** Until staff login exists nobody is logged in. */
export function useStaffLoggedInPlaceholder(): boolean {
  return false;
}

function Pending({ title }: { title: string }) {
  return (
    <main data-placeholder={title} style={{ padding: 32 }}>
      <h1>{title}</h1>
    </main>
  );
}

export const PairingScreen = () => <Pending title="매장 연결" />;
export const StaffLoginScreen = () => <Pending title="직원 로그인" />;
export const OrderScreen = () => <Pending title="주문" />;
export const QueueScreen = () => <Pending title="주문 현황" />;
export const SalesPage = () => <Pending title="매출 관리" />;
export const CustomerDisplayScreen = () => <Pending title="고객 화면" />;
