// The store's kiosk waiting time: read from the store row, saved through the
// procedure with this device's and its operator's proofs.
import { useCallback, useEffect, useState } from 'react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { errorText } from '../db/errors';
import { normalizeKioskWaitMinutes } from '../rules/kioskWait';
import { isPlainObject } from '../rules/values';

export interface KioskWaitProofs {
  deviceOrderToken: string | null;
  operatorToken: string | null;
  deviceId: string;
  staffId: string | null;
}

export const NOT_LINKED_TEXT = '온라인 매장 연결 후 설정할 수 있습니다.';
export const LOAD_FAILED_TEXT = '매장 설정을 불러오지 못했습니다.';
export const MISSING_PROOFS_TEXT = '매장 연결 또는 직원 인증을 확인해 주세요.';
export const SAVED_TEXT = '저장했습니다. 같은 매장의 키오스크에 즉시 적용됩니다.';
const UPDATE_FAILED = 'KIOSK_WAIT_SETTINGS_UPDATE_FAILED';
const INVALID_MINUTES_TEXT = '대기시간은 0분부터 120분까지의 정수로 입력해 주세요.';

const FAILURE_TEXTS: Record<string, string> = {
  KIOSK_WAIT_SETTINGS_PROOF_REQUIRED: '매장 연결 또는 직원 인증이 만료되었습니다. 다시 로그인해 주세요.',
  KIOSK_WAIT_SETTINGS_MANAGER_REQUIRED: '점주 또는 매니저만 변경할 수 있습니다.',
  INVALID_KIOSK_WAIT_MINUTES: INVALID_MINUTES_TEXT,
  STORE_NOT_FOUND: '연결된 매장을 찾을 수 없습니다.',
  [UPDATE_FAILED]: '설정을 저장하지 못했습니다. 잠시 후 다시 시도해 주세요.',
};

/** The screen's text for a failure: the code's own, else the failure text unchanged. */
export function kioskWaitFailureText(failure: string): string {
  const code = Object.keys(FAILURE_TEXTS).find((known) => failure.includes(known));
  return (code && FAILURE_TEXTS[code]) || failure;
}

/** Whole minutes 0 to 120 typed in the field, else null. */
export function typedMinutes(text: string): number | null {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const minutes = Number(text);
  return minutes <= 120 ? minutes : null;
}

export interface KioskWaitSetting {
  loading: boolean;
  saving: boolean;
  value: string;
  saved: number | null;
  error: string | null;
  status: string | null;
  setValue(text: string): void;
  save(): Promise<void>;
}

export function useKioskWaitSetting(client: SupabaseClient | null, storeId: string | null, proofs: KioskWaitProofs): KioskWaitSetting {
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [value, setValue] = useState('');
  const [saved, setSaved] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    setStatus(null);
    setSaved(null);
    setValue('');
    if (!client || !storeId) {
      setError(NOT_LINKED_TEXT);
      return;
    }
    setError(null);
    setLoading(true);
    void (async () => {
      let answer: { data: unknown; error: unknown };
      try {
        answer = await client.from('stores').select('kiosk_order_wait_minutes').eq('id', storeId).limit(1).maybeSingle();
      } catch (failure) {
        answer = { data: null, error: failure };
      }
      if (!live) return;
      setLoading(false);
      if (answer.error || !isPlainObject(answer.data)) {
        setError((answer.error ? errorText(answer.error) : '') || LOAD_FAILED_TEXT);
        return;
      }
      const minutes = normalizeKioskWaitMinutes(answer.data.kiosk_order_wait_minutes);
      setSaved(minutes);
      setValue(String(minutes));
    })();
    return () => {
      live = false;
    };
  }, [client, storeId]);

  const save = useCallback(async () => {
    setError(null);
    setStatus(null);
    if (!client || !storeId || !proofs.deviceOrderToken || !proofs.operatorToken || !proofs.staffId) {
      setError(MISSING_PROOFS_TEXT);
      return;
    }
    const minutes = typedMinutes(value);
    if (minutes === null) {
      setError(INVALID_MINUTES_TEXT);
      return;
    }
    setSaving(true);
    try {
      const { data, error: failure } = await client.rpc('pos_set_kiosk_order_wait_minutes', {
        p_store_id: storeId,
        p_minutes: minutes,
        p_device_order_token: proofs.deviceOrderToken,
        p_operator_token: proofs.operatorToken,
        p_device_id: proofs.deviceId,
        p_staff_id: proofs.staffId,
      });
      const answer = isPlainObject(data) ? data : {};
      if (failure || answer.success !== true) {
        const code = failure ? errorText(failure) : typeof answer.error === 'string' ? answer.error : '';
        setError(kioskWaitFailureText(code || UPDATE_FAILED));
        return;
      }
      const stored = normalizeKioskWaitMinutes(answer.kiosk_order_wait_minutes);
      setSaved(stored);
      setValue(String(stored));
      setStatus(SAVED_TEXT);
    } catch (failure) {
      setError(kioskWaitFailureText((failure instanceof Error && failure.message) || UPDATE_FAILED));
    } finally {
      setSaving(false);
    }
  }, [client, storeId, proofs.deviceOrderToken, proofs.operatorToken, proofs.deviceId, proofs.staffId, value]);

  return { loading, saving, value, saved, error, status, setValue, save };
}
