// The store's menu status: which menus are on display, sold out or in stock,
// which option choices are out, which choices each menu offers, and the new
// products from head office. Every change shows at once and is written; a
// refused write puts the previous value back and says why.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { isSupabaseConfigured, supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { ManagementDialog } from '../management/ManagementDialog';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import {
  readMenuStatusData,
  setExposedChoices,
  updateMenuStatus,
  upsertChoiceStatus,
  type MenuPatch,
  type MenuStatusData,
  type OperatorProofs,
  type WriteOutcome,
} from './menuStatusCalls';
import {
  ageInDays,
  ageText,
  choiceStatusKey,
  creationDateText,
  filterMenus,
  isChoiceExposed,
  isChoiceSoldOut,
  isMenuSoldOut,
  isOnDisplay,
  menuBadge,
  menuTabMenus,
  NEW_PRODUCT_DAYS,
  newProducts,
  parseStockInput,
  toggledExposure,
  type ManagedMenu,
  type MasterGroup,
  type MenuStatus,
} from './menuStatusRules';
import './menuStatus.css';

type Tab = 'menus' | 'optionSoldOut' | 'optionExposure' | 'newProducts';
const TABS: Array<[Tab, string]> = [
  ['menus', '메뉴 노출·품절'],
  ['optionSoldOut', '옵션 품절'],
  ['optionExposure', '옵션 노출'],
  ['newProducts', '신규 상품'],
];
const UNREGISTERED_HINT = '이 매장 가격표(라인업)에 등록되지 않아 기본가로 판매 중입니다. 어드민 → 가격/노출 설정에서 등록하세요.';
const DEFAULT_STATUS: MenuStatus = { isSoldOut: false, stockQuantity: null, salesStatus: 'on_sale' };
const rpc = (name: string, args: Record<string, unknown>) => supabase.rpc(name, args);

export function MenuStatusDialog({ storeId, onClose }: { storeId: string | null; onClose(): void }) {
  const auth = useAuth();
  const { deviceOrderToken } = useStoreConnection();
  const [data, setData] = useState<MenuStatusData | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [tab, setTab] = useState<Tab>('menus');

  const proofs = (): OperatorProofs => ({
    deviceOrderToken,
    operatorToken: auth.operatorToken,
    deviceId: getPosDeviceId(),
    staffId: auth.staff?.id ?? null,
  });

  const load = useCallback(async () => {
    if (!isSupabaseConfigured()) {
      setError('Supabase 미설정');
      return;
    }
    if (!storeId) {
      setError('매장 연결이 없습니다.');
      return;
    }
    setLoading(true);
    try {
      setData(await readMenuStatusData(supabase, storeId));
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
    } finally {
      setLoading(false);
    }
  }, [storeId]);

  useEffect(() => {
    void load();
  }, [load]);

  /** Shows `apply` at once, writes, and on a refusal puts back what `undo` restores. */
  const change = async (apply: (current: MenuStatusData) => MenuStatusData, undo: (current: MenuStatusData) => MenuStatusData, run: () => Promise<WriteOutcome>, prefix: string) => {
    setError(null);
    setData((current) => (current ? apply(current) : current));
    const outcome = await run();
    if (!outcome.ok) {
      setData((current) => (current ? undo(current) : current));
      setError(prefix + outcome.reason);
    }
  };

  const changeMenu = (menuId: string, patch: MenuPatch, prefix: string) => {
    if (!storeId || !data) return;
    const previous = data.statuses[menuId];
    const withStatus = (current: MenuStatusData, status: MenuStatus | undefined) => {
      const statuses = { ...current.statuses };
      if (status) statuses[menuId] = status;
      else delete statuses[menuId];
      return { ...current, statuses };
    };
    const next: MenuStatus = { ...(previous ?? DEFAULT_STATUS) };
    if ('sales_status' in patch) next.salesStatus = patch.sales_status;
    if ('is_sold_out' in patch) next.isSoldOut = patch.is_sold_out;
    if ('stock_quantity' in patch) next.stockQuantity = patch.stock_quantity;
    void change(
      (current) => withStatus(current, next),
      (current) => withStatus(current, previous),
      () => updateMenuStatus(rpc, proofs(), storeId, menuId, patch),
      prefix,
    );
  };

  const toggleChoiceSoldOut = (group: MasterGroup, choiceId: string) => {
    if (!storeId || !data) return;
    const key = choiceStatusKey(group.name, choiceId);
    const previous = data.choiceStatuses[key];
    const soldOut = !isChoiceSoldOut(previous);
    const withStatus = (current: MenuStatusData, status: typeof previous) => {
      const choiceStatuses = { ...current.choiceStatuses };
      if (status) choiceStatuses[key] = status;
      else delete choiceStatuses[key];
      return { ...current, choiceStatuses };
    };
    void change(
      (current) => withStatus(current, { isSoldOut: soldOut, stockQuantity: previous?.stockQuantity ?? null }),
      (current) => withStatus(current, previous),
      () => upsertChoiceStatus(rpc, proofs(), storeId, group, choiceId, soldOut, previous?.stockQuantity ?? null),
      '옵션 품절 변경 실패: ',
    );
  };

  const toggleExposure = (menu: ManagedMenu, group: MasterGroup, choiceId: string) => {
    if (!storeId || !data) return;
    const previous = data.prices[menu.id] ?? null;
    const next = toggledExposure(previous, group, menu.optionGroupIds.includes(group.id), choiceId);
    const withExposure = (current: MenuStatusData, exposed: typeof previous) => ({ ...current, prices: { ...current.prices, [menu.id]: exposed } });
    void change(
      (current) => withExposure(current, next),
      (current) => withExposure(current, previous),
      () => setExposedChoices(rpc, proofs(), storeId, menu.id, next),
      '옵션 노출 변경 실패: ',
    );
  };

  return (
    <ManagementDialog
      title="상품 관리 · 매장별 노출"
      width={980}
      bodyHeightPercent={70}
      onClose={onClose}
      footer={
        <>
          <button type="button" onClick={() => void load()} disabled={loading}>
            🔄 새로고침
          </button>
          <button type="button" onClick={onClose}>
            닫기
          </button>
        </>
      }
    >
      <div className="menu-status-tabs" role="tablist">
        {TABS.map(([key, label]) => (
          <button key={key} type="button" role="tab" aria-selected={tab === key} className={tab === key ? 'active' : ''} onClick={() => setTab(key)}>
            {label}
          </button>
        ))}
      </div>
      {error && (
        <div className="menu-status-error" role="alert">
          <span>{error}</span>
          <button type="button" onClick={() => setError(null)}>
            닫기
          </button>
        </div>
      )}
      {loading && !data ? (
        <p className="menu-status-empty">로딩 중…</p>
      ) : data ? (
        <>
          {tab === 'menus' && <MenusTab data={data} onChange={changeMenu} />}
          {tab === 'optionSoldOut' && <OptionSoldOutTab data={data} onToggle={toggleChoiceSoldOut} />}
          {tab === 'optionExposure' && <OptionExposureTab data={data} onToggle={toggleExposure} />}
          {tab === 'newProducts' && <NewProductsTab data={data} onChange={changeMenu} />}
        </>
      ) : null}
    </ManagementDialog>
  );
}

type ChangeMenu = (menuId: string, patch: MenuPatch, prefix: string) => void;

function SalesStatusChoice({ menu, status, onChange }: { menu: ManagedMenu; status: MenuStatus | undefined; onChange: ChangeMenu }) {
  const onDisplay = isOnDisplay(status);
  return (
    <span className="menu-status-choice" role="group" aria-label={`${menu.name} 전시상태`}>
      <button type="button" className={onDisplay ? 'active' : ''} aria-pressed={onDisplay} onClick={() => onChange(menu.id, { sales_status: 'on_sale' }, '전시상태 변경 실패: ')}>
        판매중
      </button>
      <button type="button" className={onDisplay ? '' : 'active'} aria-pressed={!onDisplay} onClick={() => onChange(menu.id, { sales_status: 'hidden' }, '전시상태 변경 실패: ')}>
        미전시
      </button>
    </span>
  );
}

function MenusTab({ data, onChange }: { data: MenuStatusData; onChange: ChangeMenu }) {
  const [category, setCategory] = useState<string | null>(null);
  const [search, setSearch] = useState('');
  const [hideUndisplayed, setHideUndisplayed] = useState(true);
  const registered = useMemo(() => new Set(Object.keys(data.prices)), [data.prices]);
  const listed = menuTabMenus(data.menus, registered, data.statuses);
  const categories = [...new Set(listed.map((menu) => menu.category).filter(Boolean))];
  const shown = filterMenus(listed, { category, search, hideUndisplayed }, data.statuses);
  return (
    <div className="menu-status-pane">
      <div className="menu-status-filters">
        {[null, ...categories].map((name) => (
          <button key={name ?? ''} type="button" className={category === name ? 'chip active' : 'chip'} onClick={() => setCategory(name)}>
            {name ?? '전체'}
          </button>
        ))}
        <input type="search" placeholder="메뉴 검색…" aria-label="메뉴 검색" value={search} onChange={(event) => setSearch(event.target.value)} />
        <label className="menu-status-switch">
          <input type="checkbox" checked={hideUndisplayed} onChange={(event) => setHideUndisplayed(event.target.checked)} />
          미전시 메뉴 숨기기
        </label>
      </div>
      {shown.length === 0 ? (
        <p className="menu-status-empty">검색 결과가 없습니다</p>
      ) : (
        <ul className="menu-status-cards">
          {shown.map((menu) => {
            const status = data.statuses[menu.id];
            const soldOut = isMenuSoldOut(status);
            return (
              <li key={menu.id} className="menu-status-card" data-menu={menu.name}>
                <div className="menu-status-card-head">
                  <span className={soldOut ? 'menu-status-name sold-out' : 'menu-status-name'}>{menu.name}</span>
                  <span className={`menu-status-badge badge-${menuBadge(status)}`}>{menuBadge(status)}</span>
                </div>
                {!registered.has(menu.id) && (
                  <span className="menu-status-unregistered" title={UNREGISTERED_HINT}>
                    가격표 미등록
                  </span>
                )}
                <div className="menu-status-controls">
                  <SalesStatusChoice menu={menu} status={status} onChange={onChange} />
                  <button
                    type="button"
                    className={soldOut ? 'menu-status-soldout on' : 'menu-status-soldout'}
                    onClick={() => onChange(menu.id, { is_sold_out: !(status?.isSoldOut ?? false) }, '품절 변경 실패: ')}
                  >
                    {soldOut ? '판매' : '품절'}
                  </button>
                  <label className="menu-status-stock">
                    재고
                    <input
                      inputMode="numeric"
                      placeholder="무제한"
                      aria-label={`${menu.name} 재고`}
                      value={status?.stockQuantity ?? ''}
                      onChange={(event) => {
                        const parsed = parseStockInput(event.target.value);
                        if (parsed) onChange(menu.id, { stock_quantity: parsed.value }, '재고 변경 실패: ');
                      }}
                    />
                  </label>
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}

function OptionSoldOutTab({ data, onToggle }: { data: MenuStatusData; onToggle(group: MasterGroup, choiceId: string): void }) {
  return (
    <div className="menu-status-pane">
      <p className="menu-status-note">컵·재료가 떨어진 옵션을 임시 품절 처리합니다. 매장 전체 메뉴에 일괄 적용됩니다.</p>
      {data.groups.length === 0 ? (
        <p className="menu-status-empty">옵션 그룹이 없습니다</p>
      ) : (
        data.groups.map((group) => (
          <section key={group.id} className="menu-status-group">
            <h3>{group.name}</h3>
            <div className="menu-status-choices">
              {group.choices.map((choice) => {
                const soldOut = isChoiceSoldOut(data.choiceStatuses[choiceStatusKey(group.name, choice.id)]);
                return (
                  <button key={choice.id} type="button" className={soldOut ? 'menu-status-option sold-out' : 'menu-status-option'} onClick={() => onToggle(group, choice.id)}>
                    <strong>{choice.name}</strong>
                    <small>{soldOut ? '품절중 — 탭하여 해제' : '판매중 — 탭하여 품절'}</small>
                  </button>
                );
              })}
            </div>
          </section>
        ))
      )}
    </div>
  );
}

function OptionExposureTab({ data, onToggle }: { data: MenuStatusData; onToggle(menu: ManagedMenu, group: MasterGroup, choiceId: string): void }) {
  const [search, setSearch] = useState('');
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [allGroups, setAllGroups] = useState(true);
  const registered = data.menus.filter((menu) => menu.id in data.prices);
  const shown = filterMenus(registered, { category: null, search, hideUndisplayed: false }, data.statuses);
  const chosen = registered.find((menu) => menu.id === chosenId) ?? null;
  const groups = chosen ? data.groups.filter((group) => allGroups || chosen.optionGroupIds.includes(group.id)) : [];
  return (
    <div className="menu-status-pane menu-status-exposure">
      <div className="menu-status-exposure-list">
        {registered.length === 0 ? (
          <p className="menu-status-empty">이 매장에서 노출 중인 메뉴가 없습니다.</p>
        ) : (
          <>
            <input type="search" placeholder="메뉴 검색…" aria-label="노출 메뉴 검색" value={search} onChange={(event) => setSearch(event.target.value)} />
            <ul>
              {shown.map((menu) => (
                <li key={menu.id}>
                  <button type="button" className={menu.id === chosenId ? 'active' : ''} onClick={() => setChosenId(menu.id)}>
                    <strong>{menu.name}</strong>
                    <small>{menu.category || '—'}</small>
                  </button>
                </li>
              ))}
            </ul>
          </>
        )}
      </div>
      <div className="menu-status-exposure-detail">
        {!chosen ? (
          <p className="menu-status-empty">왼쪽에서 메뉴를 선택하세요</p>
        ) : (
          <>
            <label className="menu-status-switch">
              <input type="checkbox" checked={allGroups} onChange={(event) => setAllGroups(event.target.checked)} />
              전체 옵션 그룹 표시
            </label>
            {groups.length === 0 && (
              <p className="menu-status-empty">부착된 옵션 그룹이 없습니다. “전체 옵션 그룹 표시”로 강제 부착할 수 있습니다.</p>
            )}
            {groups.map((group) => {
              const attached = chosen.optionGroupIds.includes(group.id);
              const exposed = data.prices[chosen.id] ?? null;
              return (
                <section key={group.id} className="menu-status-group">
                  <h3>
                    {group.name}
                    {!attached && <small className="menu-status-unattached"> 미부착 — 체크 시 강제 노출</small>}
                  </h3>
                  <div className="menu-status-choices">
                    {group.choices.map((choice) => {
                      const on = isChoiceExposed(exposed, group.id, attached, choice.id);
                      return (
                        <button key={choice.id} type="button" role="checkbox" aria-checked={on} className="menu-status-option" onClick={() => onToggle(chosen, group, choice.id)}>
                          {on ? '☑' : '☐'} {choice.name}
                        </button>
                      );
                    })}
                  </div>
                </section>
              );
            })}
            <p className="menu-status-note">
              체크 = 이 매장에서 해당 옵션을 노출. 같은 그룹 내 동명 변형(예: L₩800 / L₩1,200)은 하나 체크 시 나머지가 자동 해제됩니다.
            </p>
          </>
        )}
      </div>
    </div>
  );
}

function NewProductsTab({ data, onChange }: { data: MenuStatusData; onChange: ChangeMenu }) {
  const now = Date.now();
  const registered = new Set(Object.keys(data.prices));
  const products = newProducts(data.menus, registered, now);
  return (
    <div className="menu-status-pane">
      <h3>🆕 최근 {NEW_PRODUCT_DAYS}일 이내 등록된 신규 상품</h3>
      <p className="menu-status-note">
        본사에서 새로 등록한 상품은 기본적으로 <b>미전시</b> 상태로 들어옵니다. 우리 매장에서 판매하려면 아래에서<b> 판매중</b>으로 바꿔주세요. 등록 후{' '}
        {NEW_PRODUCT_DAYS}일이 지나면 이 목록에서 자동으로 사라지며, 이후에는 <b>메뉴 노출·품절</b> 탭에서 관리합니다.
      </p>
      {products.length === 0 ? (
        <p className="menu-status-empty">최근 {NEW_PRODUCT_DAYS}일 이내 등록된 신규 상품이 없습니다</p>
      ) : (
        <ul className="menu-status-cards">
          {products.map((menu) => {
            const status = data.statuses[menu.id];
            const days = ageInDays(menu.createdAt, now);
            return (
              <li key={menu.id} className="menu-status-card" data-menu={menu.name}>
                <div className="menu-status-card-head">
                  <span className="menu-status-name">{menu.name}</span>
                  {days <= 1 && <span className="menu-status-new">NEW</span>}
                  <span className={`menu-status-badge badge-${isOnDisplay(status) ? '판매중' : '미전시'}`}>{isOnDisplay(status) ? '판매중' : '미전시'}</span>
                </div>
                <small className="menu-status-age">
                  {menu.category ? `${menu.category} · ` : ''}
                  {ageText(days)} {creationDateText(menu.createdAt)}
                </small>
                <div className="menu-status-controls">
                  <SalesStatusChoice menu={menu} status={status} onChange={onChange} />
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
