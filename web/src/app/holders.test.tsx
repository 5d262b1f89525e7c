import { useStaffCall } from '../alerts/StaffCallProvider';
import { useAuth } from '../auth/AuthProvider';
import { useOrderQueue } from '../orders/OrderQueueProvider';
import { useRealtimeBroker } from '../realtime/RealtimeBrokerProvider';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { render } from '../testkit/render';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());

it.each([
  [useStoreConnection, 'useStoreConnection must be used within StoreConnectionProvider'],
  [useRealtimeBroker, 'useRealtimeBroker must be used within RealtimeBrokerProvider'],
  [useAuth, 'useAuth must be used within AuthProvider'],
  [useOrderQueue, 'useOrderQueue must be used within OrderQueueProvider'],
  [useStaffCall, 'useStaffCall must be used within StaffCallProvider'],
])('an accessor outside its holder names both: %#', async (accessor, message) => {
  function Lost() {
    accessor();
    return null;
  }
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  await expect(render(<Lost />)).rejects.toThrow(message);
});
