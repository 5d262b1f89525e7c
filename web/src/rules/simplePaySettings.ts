// The store's simple-pay settings, read while the payment dialog is open.
// Both are React hooks; they answer their empty value while closed or without a store.
import { useEffect, useState } from 'react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { naverpayConnectIdentifiers } from '../native/naverpayConnect';
import type { NaverpayConnectIdentifiers } from '../native/types';

export const NAVERPAY_CONNECT_CONFIGURATION_ERROR = '네이버페이 커넥트 가맹점ID와 단말ID를 모두 설정해 주세요.';

export interface NaverpayConnectSettings {
  identifiers: NaverpayConnectIdentifiers | null;
  loading: boolean;
  configurationError: string | null;
}

const NO_CONNECT: NaverpayConnectSettings = { identifiers: null, loading: false, configurationError: null };

const messageOf = (error: unknown) => (error instanceof Error ? error.message : (error as { message?: string })?.message ?? String(error));

async function readStoreRow(client: SupabaseClient, storeId: string, columns: string): Promise<Record<string, unknown> | null> {
  const { data, error } = await client.from('stores').select(columns).eq('id', storeId).maybeSingle();
  if (error) throw error;
  return (data as Record<string, unknown> | null) ?? null;
}

export function naverpayConnectSettings(storeId: string | null, open: boolean, client: SupabaseClient): NaverpayConnectSettings {
  const [settings, setSettings] = useState<NaverpayConnectSettings>(NO_CONNECT);
  useEffect(() => {
    if (!open || !storeId) {
      setSettings(NO_CONNECT);
      return;
    }
    let current = true;
    setSettings({ ...NO_CONNECT, loading: true });
    readStoreRow(client, storeId, 'naverpay_connect_enabled, naverpay_connect_merchant_id, naverpay_connect_terminal_id')
      .then((row) => {
        if (!current) return;
        const identifiers = naverpayConnectIdentifiers(row);
        const misconfigured = row?.naverpay_connect_enabled === true && identifiers === null;
        setSettings({ identifiers, loading: false, configurationError: misconfigured ? NAVERPAY_CONNECT_CONFIGURATION_ERROR : null });
      })
      .catch((error: unknown) => {
        if (!current) return;
        console.warn('[POS] 네이버페이 커넥트 설정 조회 실패 — 기존 KICC 경로 사용', messageOf(error));
        setSettings(NO_CONNECT);
      });
    return () => {
      current = false;
    };
  }, [storeId, open, client]);
  return settings;
}

export function wechatPayEnabled(storeId: string | null, open: boolean, client: SupabaseClient): boolean {
  const [enabled, setEnabled] = useState(false);
  useEffect(() => {
    if (!open || !storeId) {
      setEnabled(false);
      return;
    }
    let current = true;
    readStoreRow(client, storeId, 'wechat_pay_enabled')
      .then((row) => {
        if (current) setEnabled(row?.wechat_pay_enabled === true);
      })
      .catch((error: unknown) => {
        if (!current) return;
        console.warn('[POS] 위챗페이 설정 조회 실패 — 위챗페이 버튼 숨김', messageOf(error));
        setEnabled(false);
      });
    return () => {
      current = false;
    };
  }, [storeId, open, client]);
  return enabled;
}
