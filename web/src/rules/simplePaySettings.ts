// The store's simple-pay settings, read while the payment dialog is open.
// Both are React hooks; they answer their empty value while closed or without a store.
import { useEffect, useState } from 'react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { failureText } from '../native/failureCodes';
import { naverpayConnectIdentifiers } from '../native/naverpayConnect';
import type { NaverpayConnectIdentifiers } from '../native/types';

export const NAVERPAY_CONNECT_CONFIGURATION_ERROR = '네이버페이 커넥트 가맹점ID와 단말ID를 모두 설정해 주세요.';

export interface NaverpayConnectSettings {
  identifiers: NaverpayConnectIdentifiers | null;
  loading: boolean;
  configurationError: string | null;
}

const NO_CONNECT: NaverpayConnectSettings = { identifiers: null, loading: false, configurationError: null };

type StoreRowRead =
  | { state: 'idle' | 'loading' }
  | { state: 'loaded'; row: Record<string, unknown> | null };

/**
 * The store's row (at most one) while the dialog is open. A failure is logged
 * with `failureLog` and reads as no row; an answer after closing is dropped.
 */
function useStoreRowWhileOpen(
  storeId: string | null,
  open: boolean,
  client: SupabaseClient,
  columns: string,
  failureLog: string,
): StoreRowRead {
  const [read, setRead] = useState<StoreRowRead>({ state: 'idle' });
  useEffect(() => {
    if (!open || !storeId) {
      setRead({ state: 'idle' });
      return;
    }
    let current = true;
    setRead({ state: 'loading' });
    (async () => {
      const { data, error } = await client.from('stores').select(columns).eq('id', storeId).maybeSingle();
      if (error) throw error;
      return (data as Record<string, unknown> | null) ?? null;
    })().then(
      (row) => {
        if (current) setRead({ state: 'loaded', row });
      },
      (error: unknown) => {
        if (!current) return;
        console.warn(failureLog, failureText(error));
        setRead({ state: 'idle' });
      },
    );
    return () => {
      current = false;
    };
  }, [storeId, open, client, columns, failureLog]);
  return read;
}

export function naverpayConnectSettings(storeId: string | null, open: boolean, client: SupabaseClient): NaverpayConnectSettings {
  const read = useStoreRowWhileOpen(
    storeId,
    open,
    client,
    'naverpay_connect_enabled, naverpay_connect_merchant_id, naverpay_connect_terminal_id',
    '[POS] 네이버페이 커넥트 설정 조회 실패 — 기존 KICC 경로 사용',
  );
  if (read.state === 'loading') return { ...NO_CONNECT, loading: true };
  if (read.state !== 'loaded') return NO_CONNECT;
  const identifiers = naverpayConnectIdentifiers(read.row);
  const misconfigured = read.row?.naverpay_connect_enabled === true && identifiers === null;
  return { identifiers, loading: false, configurationError: misconfigured ? NAVERPAY_CONNECT_CONFIGURATION_ERROR : null };
}

export function wechatPayEnabled(storeId: string | null, open: boolean, client: SupabaseClient): boolean {
  const read = useStoreRowWhileOpen(storeId, open, client, 'wechat_pay_enabled', '[POS] 위챗페이 설정 조회 실패 — 위챗페이 버튼 숨김');
  return read.state === 'loaded' && read.row?.wechat_pay_enabled === true;
}
