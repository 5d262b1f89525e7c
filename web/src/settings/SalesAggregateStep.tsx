// The sales aggregate step of the settings dialog. The aggregate screen is its
// own area; until it is wired in here, the step says where to find it.
export function SalesAggregateStep({ storeId }: { storeId: string | null }) {
  return (
    <p className="settings-hint" data-store={storeId ?? ''}>
      매출 집계 화면은 관리 화면의 매출 리포트에서 확인할 수 있습니다.
    </p>
  );
}
