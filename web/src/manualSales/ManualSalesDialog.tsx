// The manual sales dialog of the administration page: records a sale paid
// outside the POS, prints its receipt, lists today's manual sales and voids one.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { isDesktopShell } from '../native/bridge';
import { enqueueReceipt } from '../printing/printQueue';
import { kstClock } from '../rules/kstDates';
import { nextBillNo, posTerminalNo } from '../rules/receiptNumbers';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import {
  amountOf,
  amountText,
  manualSaleReceipt,
  manualSalesOf,
  MEMO_LIMIT,
  METHOD_LABELS,
  methodLabel,
  recordedNotice,
  todayWindow,
  validTotal,
  type ManualSale,
  type ManualSaleMethod,
} from './manualSalesRules';
import '../salesReport/reportDialog.css';

const messageOf = (failure: unknown, fallback: string) =>
  failure instanceof Error && failure.message ? failure.message : typeof (failure as { message?: unknown })?.message === 'string' ? (failure as { message: string }).message : fallback;

export function ManualSalesDialog({ onClose, staffId: pageStaffId }: { onClose(): void; staffId?: string | null }) {
  const auth = useAuth();
  const { resolvedStoreId, connection, deviceOrderToken } = useStoreConnection();
  const storeId = resolvedStoreId ?? connection?.storeId ?? null;
  const actingStaffId = auth.staff?.id ?? pageStaffId ?? null;
  const [amount, setAmount] = useState('');
  const [method, setMethod] = useState<ManualSaleMethod>('transfer');
  const [memo, setMemo] = useState('');
  const [sales, setSales] = useState<ManualSale[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  // One key per filled form: pressing "등록" again after a lost answer records the sale once.
  const saleKey = useRef(crypto.randomUUID());
  useEffect(() => {
    saleKey.current = crypto.randomUUID();
  }, [amount, method, memo]);

  const credentials = useCallback(
    () => ({ p_device_order_token: deviceOrderToken, p_operator_token: auth.operatorToken, p_device_id: getPosDeviceId(), p_staff_id: actingStaffId }),
    [deviceOrderToken, auth.operatorToken, actingStaffId],
  );

  const list = useCallback(async () => {
    if (!storeId) return;
    const today = todayWindow();
    const { data, error: failure } = await supabase.rpc('pos_list_manual_sales', { p_store_id: storeId, p_start: today.start, p_end: today.end, ...credentials() });
    if (failure) return setError(failure.message || '목록 조회 실패');
    setSales(manualSalesOf(data));
  }, [storeId, credentials]);

  useEffect(() => {
    void list();
  }, [list]);

  const printReceipt = (value: number, chosen: ManualSaleMethod, text: string) => {
    if (!isDesktopShell()) return;
    const receipt = manualSaleReceipt({
      amount: value,
      method: chosen,
      memo: text,
      staffName: auth.staff?.name ?? null,
      store: { storeName: connection?.storeName || auth.storeName, storeAddress: auth.storeAddress, storePhone: auth.storePhone, storeBizNumber: auth.storeBizNumber, storeOwnerName: auth.storeOwnerName },
      posNo: posTerminalNo(),
      billNo: nextBillNo(),
    });
    void enqueueReceipt(receipt)
      .then((printed) => {
        if (!printed) console.warn('[POS] 수기 매출 영수증 출력 실패');
      })
      .catch(() => console.warn('[POS] 수기 매출 영수증 출력 실패'));
  };

  const record = async () => {
    setError(null);
    setNotice(null);
    if (!storeId) return setError('매장 연결이 없습니다.');
    const value = amountOf(amount);
    if (value <= 0) return setError('금액을 입력해주세요.');
    setBusy(true);
    try {
      const { data, error: failure } = await supabase.rpc('pos_add_manual_sale', {
        p_store_id: storeId,
        p_amount: value,
        p_method: method,
        p_memo: memo.trim(),
        p_client_sale_id: saleKey.current,
        ...credentials(),
      });
      if (failure) throw new Error(failure.message);
      const answer = (data ?? {}) as { success?: boolean; error?: string };
      if (!answer.success) throw new Error(answer.error || '등록 실패');
      printReceipt(value, method, memo);
      setAmount('');
      setMemo('');
      setNotice(recordedNotice(value, method));
      await list();
    } catch (failure) {
      setError(messageOf(failure, '등록 중 오류'));
    } finally {
      setBusy(false);
    }
  };

  const voidSale = async (id: string) => {
    setError(null);
    setNotice(null);
    if (!storeId) return;
    setBusy(true);
    try {
      const { data, error: failure } = await supabase.rpc('pos_void_manual_sale', { p_store_id: storeId, p_id: id, p_reason: 'POS에서 취소', ...credentials() });
      if (failure) throw new Error(failure.message);
      const answer = (data ?? {}) as { success?: boolean; error?: string };
      if (!answer.success) throw new Error(answer.error || '취소 실패');
      setNotice('등록이 취소되었습니다.');
      setConfirming(null);
      await list();
    } catch (failure) {
      setError(messageOf(failure, '취소 중 오류'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="report-backdrop" onClick={(event) => event.target === event.currentTarget && onClose()}>
      <div className="report-dialog narrow" role="dialog" aria-label="수기 매출 등록">
        <header className="report-header">
          <h2>🧾 수기 매출 등록</h2>
          <button aria-label="닫기" onClick={onClose}>
            ×
          </button>
        </header>
        <div className="report-body">
          <input
            aria-label="금액"
            placeholder="금액"
            inputMode="numeric"
            value={amountText(amount)}
            disabled={busy}
            onChange={(event) => setAmount(event.target.value.replace(/\D/g, ''))}
            style={{ width: '100%', fontSize: 22 }}
          />
          <div className="report-toolbar" style={{ padding: '10px 0', border: 0 }}>
            {(Object.keys(METHOD_LABELS) as ManualSaleMethod[]).map((choice) => (
              <button key={choice} className={method === choice ? 'active' : ''} disabled={busy} onClick={() => setMethod(choice)}>
                {METHOD_LABELS[choice]}
              </button>
            ))}
          </div>
          <input
            aria-label="메모"
            placeholder="메모 (예: ○○업체 계좌이체, 영수증 확인)"
            maxLength={MEMO_LIMIT}
            value={memo}
            disabled={busy}
            onChange={(event) => setMemo(event.target.value.slice(0, MEMO_LIMIT))}
            style={{ width: '100%' }}
          />
          <div style={{ marginTop: 10 }}>
            <button className="primary" disabled={busy || amountOf(amount) <= 0} onClick={() => void record()}>
              {busy ? '처리 중...' : '등록'}
            </button>
          </div>
          {error && (
            <p className="report-error" role="alert">
              {error}
            </p>
          )}
          {notice && (
            <p className="report-notice" role="status">
              {notice}
            </p>
          )}
          <p style={{ color: '#868e96', fontSize: 13 }}>
            수기 매출은 마감 정산표 결제수단 블록의 ‘계좌이체(수기)/기타(수기)’ 항목으로 표시되며 총매출에 포함됩니다. 등록 전 입금 내역이나 영수증 등 증빙을 꼭 확인해
            주세요.
          </p>
          <h3 style={{ display: 'flex', justifyContent: 'space-between' }}>
            <span>오늘 등록 내역 {sales.length}건</span>
            <span>유효 합계 {validTotal(sales).toLocaleString('en-US')}원</span>
          </h3>
          {sales.length === 0 ? (
            <p className="report-empty">오늘 등록된 수기 매출이 없습니다.</p>
          ) : (
            <ul style={{ listStyle: 'none', padding: 0, margin: 0 }}>
              {sales.map((sale) => (
                <li key={sale.id} className="manual-sale" data-voided={sale.voidedAt ? 'true' : 'false'} style={{ padding: '8px 0', borderBottom: '1px solid #dee2e6', opacity: sale.voidedAt ? 0.45 : 1 }}>
                  <div style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
                    <strong>{sale.amount.toLocaleString('en-US')}원</strong>
                    <span>{methodLabel(sale.method)}</span>
                    {sale.voidedAt && <span className="report-pill">취소됨</span>}
                    <span style={{ flex: 1 }} />
                    {!sale.voidedAt &&
                      (confirming === sale.id ? (
                        <>
                          <button className="primary" disabled={busy} onClick={() => void voidSale(sale.id)}>
                            취소 확정
                          </button>
                          <button disabled={busy} onClick={() => setConfirming(null)}>
                            아니오
                          </button>
                        </>
                      ) : (
                        <button disabled={busy} onClick={() => setConfirming(sale.id)}>
                          취소
                        </button>
                      ))}
                  </div>
                  <small style={{ color: '#868e96' }}>
                    {sale.createdAt ? kstClock(new Date(sale.createdAt)) : ''}
                    {sale.staffName ? ` · ${sale.staffName}` : ''}
                    {sale.memo ? ` · ${sale.memo}` : ''}
                  </small>
                </li>
              ))}
            </ul>
          )}
          <div style={{ marginTop: 12, textAlign: 'right' }}>
            <button onClick={onClose}>닫기</button>
          </div>
        </div>
      </div>
    </div>
  );
}
