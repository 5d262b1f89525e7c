// The store's stamp history: who earned, got or lost stamps, newest first.
import { useEffect, useState } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { ManagementDialog } from './ManagementDialog';
import { stampCountText, stampHistoryOutcome, stampTimeText, stampTypeLabel, type StampHistoryOutcome } from './stampHistory';

export const STAMP_HISTORY_LIMIT = 200;

export function StampHistoryDialog({ storeId, onClose }: { storeId: string | null; onClose(): void }) {
  const auth = useAuth();
  const { deviceOrderToken } = useStoreConnection();
  const [outcome, setOutcome] = useState<StampHistoryOutcome | null>(null);

  useEffect(() => {
    if (!storeId) return;
    let live = true;
    const staffId = auth.staff?.id ?? null;
    void auth
      .runWithOperatorReauth(async (operatorToken) => {
        const { data, error } = await supabase.rpc('pos_secure_list_stamp_transactions', {
          p_store_id: storeId,
          p_device_order_token: deviceOrderToken,
          p_operator_token: operatorToken,
          p_device_id: getPosDeviceId(),
          p_staff_id: staffId,
          p_limit: STAMP_HISTORY_LIMIT,
          p_offset: 0,
        });
        return { data, error };
      })
      .then(({ data, error }) => stampHistoryOutcome(data, error))
      .catch((failure: unknown) => stampHistoryOutcome(null, { message: failure instanceof Error ? failure.message : String(failure) }))
      .then((result) => {
        if (live) setOutcome(result);
      });
    return () => {
      live = false;
    };
    // One read per opening of the dialog.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [storeId]);

  return (
    <ManagementDialog title="스탬프 적립 내역 (매장)" width={780} bodyHeightPercent={70} onClose={onClose}>
      {!storeId ? (
        <p className="management-empty">매장 정보가 없습니다.</p>
      ) : !outcome ? (
        <p className="management-empty">불러오는 중...</p>
      ) : outcome.kind === 'failed' ? (
        <p className="management-error">{outcome.message}</p>
      ) : outcome.rows.length === 0 ? (
        <p className="management-empty">적립 내역이 없습니다.</p>
      ) : (
        <table className="stamp-history">
          <thead>
            <tr>
              <th>일시</th>
              <th>회원</th>
              <th>핸드폰</th>
              <th>구분</th>
              <th>개수</th>
              <th>사유</th>
            </tr>
          </thead>
          <tbody>
            {outcome.rows.map((row) => (
              <tr key={row.id}>
                <td>{stampTimeText(row.createdAt)}</td>
                <td>{row.userName || '(이름 미등록)'}</td>
                <td>{row.userPhone || '-'}</td>
                <td>{stampTypeLabel(row.type)}</td>
                <td className={row.count < 0 ? 'stamp-count-minus' : 'stamp-count-plus'}>{stampCountText(row.count)}</td>
                <td>{row.reason || '-'}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </ManagementDialog>
  );
}
