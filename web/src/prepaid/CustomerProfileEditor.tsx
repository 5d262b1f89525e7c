// The prepaid customer's memo, and the change of name and memo (the
// customer number never changes).
import { useEffect, useState } from 'react';
import { isOperatorProofMissing, MEMBER_PROOF_REQUIRED_TEXT } from '../auth/operatorProof';
import { callMemberProcedure, type MemberCallDeps } from '../customers/customerCalls';
import { PREPAID_MEMO_MAX, PREPAID_NAME_MAX } from '../customers/customerRules';
import { isPrepaidAccountGone } from '../journals/storePrepaidJournal';
import { isPlainObject } from '../rules/values';

export interface SavedProfile {
  userId: string;
  name: string;
  memo: string;
}

export type ProfileSave = { ok: true; profile: SavedProfile } | { ok: false; message: string; accountGone: boolean };

const UNSAVABLE = '선결제 고객 정보를 저장할 수 없습니다.';
const SAVE_FAILED = '선결제 고객 정보 저장에 실패했습니다.';

/** Saves the trimmed name and memo of a prepaid customer. */
export async function saveCustomerProfile(deps: MemberCallDeps, userId: string, name: string, memo: string): Promise<ProfileSave> {
  if (!deps.rpc || !deps.storeId || !userId) return { ok: false, message: UNSAVABLE, accountGone: false };
  const sentName = name.trim();
  try {
    const { data, error } = await callMemberProcedure(deps, 'pos_update_store_prepaid_customer', {
      p_user_id: userId,
      p_name: sentName,
      p_customer_memo: memo.trim(),
    });
    const accountGone = isPrepaidAccountGone(error, data);
    if (isOperatorProofMissing(error, data)) return { ok: false, message: MEMBER_PROOF_REQUIRED_TEXT, accountGone };
    if (error) {
      console.error('[POS] prepaid customer profile update error:', error);
      return { ok: false, message: error.message || SAVE_FAILED, accountGone };
    }
    const row = isPlainObject(data) ? data : {};
    const text = (value: unknown) => (typeof value === 'string' && value ? value : null);
    if (row.success !== true) return { ok: false, message: text(row.message) ?? text(row.error) ?? SAVE_FAILED, accountGone };
    return {
      ok: true,
      profile: {
        userId: text(row.user_id) ?? userId,
        name: typeof row.name === 'string' ? row.name : sentName,
        memo: typeof row.customer_memo === 'string' ? row.customer_memo : '',
      },
    };
  } catch (error) {
    console.error('[POS] prepaid customer profile update exception:', error);
    return { ok: false, message: '선결제 고객 정보 저장 중 오류가 발생했습니다.', accountGone: false };
  }
}

export function CustomerProfileEditor({
  deps,
  userId,
  customerNumber,
  name,
  memo,
  onSaved,
  onAccountGone,
}: {
  deps: MemberCallDeps;
  userId: string;
  customerNumber: string;
  name: string;
  memo: string;
  onSaved(profile: SavedProfile): void;
  onAccountGone(userId: string): void;
}) {
  const [editing, setEditing] = useState(false);
  const [draftName, setDraftName] = useState(name);
  const [draftMemo, setDraftMemo] = useState(memo);
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<string | null>(null);

  useEffect(() => {
    setEditing(false);
    setDraftName(name);
    setDraftMemo(memo);
    setMessage(null);
  }, [name, memo, userId]);

  const save = async () => {
    if (saving) return setMessage(UNSAVABLE);
    setSaving(true);
    const saved = await saveCustomerProfile(deps, userId, draftName, draftMemo);
    setSaving(false);
    if (!saved.ok) {
      if (saved.accountGone) onAccountGone(userId);
      return setMessage(saved.message);
    }
    onSaved(saved.profile);
    setEditing(false);
    setMessage('고객 정보가 저장되었습니다.');
  };

  return (
    <div className="prepaid-profile">
      {editing ? (
        <>
          <label>
            고객명 / 업체명
            <input value={draftName} maxLength={PREPAID_NAME_MAX} onChange={(event) => setDraftName(event.target.value)} />
          </label>
          <label>
            메모
            <textarea
              value={draftMemo}
              maxLength={PREPAID_MEMO_MAX}
              placeholder="예: 담당자, 사용 조건, 확인할 내용"
              onChange={(event) => setDraftMemo(event.target.value)}
            />
          </label>
          <span className="prepaid-counter">
            {draftMemo.length}/{PREPAID_MEMO_MAX}
          </span>
          <div className="prepaid-row">
            <button type="button" onClick={() => setEditing(false)} disabled={saving}>
              취소
            </button>
            <button type="button" className="prepaid-primary" onClick={() => void save()} disabled={saving}>
              {saving ? '저장 중...' : '저장'}
            </button>
          </div>
        </>
      ) : (
        <>
          <strong>고객 메모</strong>
          <p className="prepaid-memo">{memo || '등록된 메모가 없습니다.'}</p>
          <button type="button" onClick={() => setEditing(true)}>
            고객 정보 수정
          </button>
        </>
      )}
      {message && <p className="prepaid-message">{message}</p>}
      <p className="prepaid-hint">고객번호 {customerNumber}는 변경되지 않습니다.</p>
    </div>
  );
}
