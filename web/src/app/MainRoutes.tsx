// Every path but the customer display: the pairing flow, or the login and the
// staff screens; beside them the administrator panel, which knows who is logged in.
import { lazy, Suspense, useEffect } from 'react';
import { AdminPanelHost } from '../admin/AdminPanel';
import { Route, Routes } from 'react-router';
import { AuthProvider, useAuth } from '../auth/AuthProvider';
import { StaffLoginScreen } from '../auth/StaffLoginScreen';
import { isSupabaseConfigured } from '../db/client';
import { MainLayout } from '../layout/MainLayout';
import { OrderQueueProvider } from '../orders/OrderQueueProvider';
import { StaffCallProvider } from '../alerts/StaffCallProvider';
import { BusinessProvider } from '../business/BusinessProvider';
import { useRealtimeBroker } from '../realtime/RealtimeBrokerProvider';
import { useLanAddressReport } from '../reports/useLanAddressReport';
import { PairingFlow } from '../store/PairingFlow';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { showsPairing } from './pairingGate';
import { useNpayCheckpointSession } from './npayCheckpointSession';
import { RequireStaff } from './RequireStaff';
import { QueueScreen } from '../queue/QueueScreen';

// The order screen is the largest screen: it loads when it first opens.
const OrderScreen = lazy(() => import('./OrderScreenSeams').then((module) => ({ default: module.OrderRoute })));
const AdministrationPage = lazy(() => import('../management/AdministrationPage').then((module) => ({ default: module.AdministrationPage })));

export function MainRoutes() {
  const pairing = useStoreConnection();
  const broker = useRealtimeBroker();
  useEffect(() => broker.setStoreId(pairing.resolvedStoreId), [broker, pairing.resolvedStoreId]);
  useLanAddressReport(pairing.resolvedStoreId, pairing.deviceOrderToken);
  useNpayCheckpointSession(pairing.resolvedStoreId, pairing.deviceOrderToken);

  if (showsPairing(isSupabaseConfigured(), pairing)) {
    return (
      <>
        <AdminPanelHost />
        <PairingFlow />
      </>
    );
  }
  return (
    <AuthProvider>
      <AdminPanelHost />
      <OrderQueueProvider>
        <StaffCallProvider>
          <BusinessProvider>
            <StaffRoutes />
          </BusinessProvider>
        </StaffCallProvider>
      </OrderQueueProvider>
    </AuthProvider>
  );
}

function StaffRoutes() {
  const { staff } = useAuth();
  return (
    <Routes>
      <Route path="/" element={<StaffLoginScreen />} />
      <Route element={<RequireStaff loggedIn={staff !== null} />}>
        <Route element={<MainLayout />}>
          <Route
            path="/order"
            element={
              <Suspense fallback={null}>
                <OrderScreen />
              </Suspense>
            }
          />
          <Route path="/queue" element={<QueueScreen />} />
          <Route
            path="/sales"
            element={
              <Suspense fallback={null}>
                <AdministrationPage />
              </Suspense>
            }
          />
        </Route>
      </Route>
    </Routes>
  );
}
