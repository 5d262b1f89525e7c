// Every path but the customer display: the pairing flow, or the login and the staff screens.
import { Route, Routes } from 'react-router';
import { isSupabaseConfigured } from '../db/client';
import { showsPairing } from './pairingGate';
import { useNpayCheckpointSession } from './npayCheckpointSession';
import { RequireStaff } from './RequireStaff';
import {
  OrderScreen,
  PairingScreen,
  QueueScreen,
  SalesPage,
  StaffLoginScreen,
  usePairingPlaceholder,
  useStaffLoggedInPlaceholder,
} from './placeholders';

export function MainRoutes() {
  const pairing = usePairingPlaceholder();
  // Passing the store id to the realtime broker and the LAN address report
  // join here with their areas.
  useNpayCheckpointSession(pairing.resolvedStoreId, pairing.deviceOrderToken);

  if (showsPairing(isSupabaseConfigured(), pairing)) return <PairingScreen />;
  return <StaffRoutes />;
}

function StaffRoutes() {
  const loggedIn = useStaffLoggedInPlaceholder();
  // AuthProvider, OrderQueueProvider, StaffCallProvider and BusinessProvider
  // nest around these routes, in that order, as their areas land; the main
  // layout wraps the guarded screens.
  return (
    <Routes>
      <Route path="/" element={<StaffLoginScreen />} />
      <Route element={<RequireStaff loggedIn={loggedIn} />}>
        <Route path="/order" element={<OrderScreen />} />
        <Route path="/queue" element={<QueueScreen />} />
        <Route path="/sales" element={<SalesPage />} />
      </Route>
    </Routes>
  );
}
