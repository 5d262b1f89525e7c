// The page's one realtime broker, over the page's database client.
import { createContext, useContext, useEffect, useState, type ReactNode } from 'react';
import { supabase } from '../db/client';
import { RealtimeBroker } from './RealtimeBroker';

const RealtimeBrokerContext = createContext<RealtimeBroker | null>(null);

export function RealtimeBrokerProvider({ children }: { children: ReactNode }) {
  const [broker] = useState(() => new RealtimeBroker({ supabase }));
  useEffect(() => () => broker.dispose(), [broker]);
  return <RealtimeBrokerContext.Provider value={broker}>{children}</RealtimeBrokerContext.Provider>;
}

export function useRealtimeBroker(): RealtimeBroker {
  const broker = useContext(RealtimeBrokerContext);
  if (!broker) throw new Error('useRealtimeBroker must be used within RealtimeBrokerProvider');
  return broker;
}
