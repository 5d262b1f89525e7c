// The application root: the outer state holders and the route table of every window.
import { Route, Routes } from 'react-router';
import { ConnectivityProvider } from '../connectivity/ConnectivityProvider';
import { MainRoutes } from './MainRoutes';
import { CustomerDisplayScreen } from './placeholders';

export function AppRoot() {
  // StoreConnectionProvider and RealtimeBrokerProvider nest inside the
  // connectivity holder, in that order, as their areas land.
  return (
    <ConnectivityProvider>
      <Routes>
        <Route path="/customer-display" element={<CustomerDisplayScreen />} />
        <Route
          path="*"
          element={
            <>
              {/* The payment-module administrator panel, the update installer and
                  the device status reports stand beside the main routes here. */}
              <MainRoutes />
            </>
          }
        />
      </Routes>
    </ConnectivityProvider>
  );
}
