import { Navigate, Outlet } from 'react-router';

/** The staff screens need a logged-in member; otherwise back to the login, replacing the history entry. */
export function RequireStaff({ loggedIn }: { loggedIn: boolean }) {
  return loggedIn ? <Outlet /> : <Navigate to="/" replace />;
}
