// The application root: the outer state holders and the route table of every window.
import { Route, Routes } from 'react-router';
import { ConnectivityProvider } from '../connectivity/ConnectivityProvider';
import { RealtimeBrokerProvider } from '../realtime/RealtimeBrokerProvider';
import { StoreConnectionProvider } from '../store/StoreConnectionProvider';
import { DeviceReports } from '../reports/DeviceReports';
import { UpdateInstaller } from '../update/UpdateInstaller';
import { MainRoutes } from './MainRoutes';
import { CustomerDisplayScreen } from '../customerDisplay/CustomerDisplayScreen';

export function AppRoot() {
  return (
    <ConnectivityProvider>
      <StoreConnectionProvider>
        <RealtimeBrokerProvider>
          <Routes>
            <Route path="/customer-display" element={<CustomerDisplayScreen />} />
            <Route
              path="*"
              element={
                <>
                  {/* The administrator panel is inside the main routes, where the
                      logged-in staff member is known. */}
                  <UpdateInstaller />
                  <DeviceReports />
                  <MainRoutes />
                </>
              }
            />
          </Routes>
        </RealtimeBrokerProvider>
      </StoreConnectionProvider>
    </ConnectivityProvider>
  );
}
