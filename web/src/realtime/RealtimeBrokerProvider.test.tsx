import { render } from '../testkit/render';
import { useRealtimeBroker } from './RealtimeBrokerProvider';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());

it('useRealtimeBroker outside its holder names both', async () => {
  function Lost() {
    useRealtimeBroker();
    return null;
  }
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  await expect(render(<Lost />)).rejects.toThrow('useRealtimeBroker must be used within RealtimeBrokerProvider');
});
