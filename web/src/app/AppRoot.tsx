// The application root: the outer state holders and the route table of every window.
import { Route, Routes } from 'react-router';
import { ConnectivityProvider } from '../connectivity/ConnectivityProvider';
import { RealtimeBrokerProvider } from '../realtime/RealtimeBrokerProvider';
import { StoreConnectionProvider } from '../store/StoreConnectionProvider';
import { MainRoutes } from './MainRoutes';
import { CustomerDisplayScreen } from './placeholders';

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
                  {/* The update installer and the device status reports stand beside the
                      main routes here; the administrator panel is inside them, where the
                      logged-in staff member is known. */}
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
