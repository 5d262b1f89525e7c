// The counter's selling screen at "/order": categories, the menu grid, the
// order panel with the cart and its amounts, the action bar, and the hand-over
// to the payment dialog, which asks this screen to create the order.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { useConnectivity } from '../connectivity/ConnectivityProvider';
import { sendCustomerDisplayMessage } from '../customerDisplay/feed';
import { getPosDeviceId } from '../db/deviceId';
import { formatWon } from '../rules/money';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import * as Cart from './cart';
import type { CartState, SelectedOption } from './cart';
import { createPosOrderArgs, orderTypeRefusal, paymentHandOver, walletContributions, type CreateOrderRequest } from './checkout';
import type { MenuRecord } from './menuRecords';
import { CustomerPrompt, ManualDiscountDialog, MarketPriceDialog, OptionDialog, QuantityDialog } from './OrderDialogs';
import { useOrderScreenSeams, type DiscountDialogLine, type SeamDialog } from './orderSeams';
import { chipTone } from './optionRules';
import { computeTotals, customerDisplayMessage, displayOptions } from './pricing';
import { cutStampCoupons } from '../discounts/rules';
import { withoutGoneAccount } from '../customers/customerRules';
import { PREPAID_ACCOUNT_INVALIDATED_EVENT } from '../journals/storePrepaidJournal';
import { ALL_CATEGORY, listedMenus, menuPriceFor, orderedBy, pageCount, pageOf, shownCategories, swapped } from './screenRules';
import { useActiveDiscountGroups, useActiveWalletGroup, usePosCategoryOrder, type CategoryChannel } from './storeHolders';
import { useMenuData, usePageMenuDeps } from './useMenuData';
import { useTakeoutPricing } from './useTakeoutPricing';
import './orderScreen.css';

export const NOTICE_MS = 2_600;
const OFFLINE_TITLE = 'Supabase 연결 복구 후 이용 가능합니다';
const SEAM_UNAVAILABLE_TEXT = '이 기능은 아직 이 POS에서 사용할 수 없습니다.';
const GROUP_UNREADABLE_TEXT = '그룹 할인 정보를 읽지 못했습니다. 결제 화면을 닫았다가 다시 열어 주세요.';

export function OrderScreen() {
  const auth = useAuth();
  const { deviceOrderToken } = useStoreConnection();
  const connectivity = useConnectivity();
  const menuDeps = usePageMenuDeps();
  const { client, broker } = menuDeps;
  const seams = useOrderScreenSeams();
  const storeId = auth.storeId || null;
  const offline = connectivity.state === 'offline';

  const menuData = useMenuData(storeId, menuDeps);
  const takeout = useTakeoutPricing(storeId, menuDeps);
  const takeoutPrices = takeout.priceMap;
  const categoryOrder = usePosCategoryOrder(client, broker, storeId, {
    deviceOrderToken,
    operatorToken: auth.operatorToken,
    deviceId: getPosDeviceId(),
    staffId: auth.staff?.id ?? null,
  });
  const walletGroup = useActiveWalletGroup(client, storeId);
  const discountGroups = useActiveDiscountGroups(client, storeId, deviceOrderToken, getPosDeviceId());

  const [cart, setCart] = useState<CartState>(Cart.EMPTY_CART);
  const [categoryId, setCategoryId] = useState(ALL_CATEGORY);
  const [search, setSearch] = useState('');
  const [page, setPage] = useState(0);
  const [optionMenu, setOptionMenu] = useState<MenuRecord | null>(null);
  const [qtyLine, setQtyLine] = useState<string | null>(null);
  const [marketOpen, setMarketOpen] = useState(false);
  const [manualOpen, setManualOpen] = useState(false);
  const [promptOpen, setPromptOpen] = useState(false);
  const [paymentOpen, setPaymentOpen] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const showNotice = useCallback((text: string) => {
    if (noticeTimer.current) clearTimeout(noticeTimer.current);
    setNotice(text);
    noticeTimer.current = setTimeout(() => setNotice(null), NOTICE_MS);
  }, []);
  useEffect(() => () => void (noticeTimer.current && clearTimeout(noticeTimer.current)), []);

  const menusById = useMemo(() => new Map(menuData.menus.map((menu) => [menu.id, menu])), [menuData.menus]);
  const totals = useMemo(() => computeTotals(cart, takeoutPrices, seams.stampEligibleMenuIds), [cart, takeoutPrices, seams.stampEligibleMenuIds]);

  // A resumed held order stays stored until it leaves the cart; then its holder may drop it.
  const heldId = cart.heldOrder?.holdId ?? null;
  const shownHeldId = useRef(heldId);
  useEffect(() => {
    const previous = shownHeldId.current;
    shownHeldId.current = heldId;
    if (previous && previous !== heldId) seams.releaseHeldOrder(previous);
    // Only a change of the resumed order matters.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [heldId]);

  // The customer display follows the cart.
  const displayMessage = useMemo(() => JSON.stringify(customerDisplayMessage(cart, totals, takeoutPrices)), [cart, totals, takeoutPrices]);
  useEffect(() => {
    void sendCustomerDisplayMessage(JSON.parse(displayMessage));
  }, [displayMessage]);

  // A prepaid account that went away leaves the cart (a member stays, with no balance).
  useEffect(() => {
    const onGone = (event: Event) => {
      const userId = (event as CustomEvent<{ userId?: string }>).detail?.userId;
      if (userId) setCart((current) => (current.customer ? { ...current, customer: withoutGoneAccount(current.customer, { userId }) } : current));
    };
    window.addEventListener(PREPAID_ACCOUNT_INVALIDATED_EVENT, onGone);
    return () => window.removeEventListener(PREPAID_ACCOUNT_INVALIDATED_EVENT, onGone);
  }, []);

  // ------------------------------------------------------------ categories and menus
  const categories = useMemo(
    () => shownCategories(menuData.categories, menuData.menus, categoryOrder.posOrder),
    [menuData.categories, menuData.menus, categoryOrder.posOrder],
  );
  useEffect(() => {
    if (categoryId !== ALL_CATEGORY && !categories.some((category) => category.id === categoryId)) setCategoryId(ALL_CATEGORY);
  }, [categories, categoryId]);
  useEffect(() => setPage(0), [categoryId, search, cart.isPackaging]);

  const listed = useMemo(
    () => listedMenus(menuData.menus, categoryId, menuData.menuCategoryOrder, cart.isPackaging, search),
    [menuData.menus, categoryId, menuData.menuCategoryOrder, cart.isPackaging, search],
  );
  const pages = pageCount(listed.length);
  const shownPage = Math.min(page, pages - 1);

  const openSeam = (dialog: SeamDialog) => {
    if (!seams.openDialog(dialog)) showNotice(SEAM_UNAVAILABLE_TEXT);
  };

  const tapMenu = (menu: MenuRecord) => {
    if (menu.soldout) return;
    if (menu.prepMinutes !== null) {
      const go = window.confirm(`${menu.name}은(는) 준비에 약 ${menu.prepMinutes}분이 걸립니다. 주문을 계속하시겠습니까?`);
      if (!go) return;
    }
    if (menu.hasOptions) setOptionMenu(menu);
    else setCart((current) => Cart.addMenu(current, menu, {}, Date.now()));
  };

  const addWithOptions = (selections: Record<string, SelectedOption>) => {
    const menu = optionMenu;
    setOptionMenu(null);
    if (menu) setCart((current) => Cart.addMenu(current, menu, selections, Date.now()));
  };

  // ------------------------------------------------------------ action bar
  const dialogLines = (): DiscountDialogLine[] =>
    cart.lines.map((line) => ({ menu_id: line.menuId, menu_name: line.name, quantity: line.qty, total_price: totals.lineTotals[line.cartId]! }));

  const onCoupon = () => {
    if (cart.coupon) return setCart({ ...cart, coupon: null });
    if (cart.lines.length === 0) return showNotice('주문 내역이 없습니다. 메뉴를 먼저 담은 후 쿠폰을 적용해 주세요.');
    openSeam({
      kind: 'coupon',
      storeId: storeId ?? '',
      lines: dialogLines(),
      subtotal: totals.subtotal,
      onResult: (coupon) => setCart((current) => ({ ...current, coupon })),
    });
  };

  const onGifticon = () => {
    if (cart.gifticon) return setCart({ ...cart, gifticon: null });
    if (cart.coupon) return showNotice('이미 쿠폰이 적용되어 있습니다. 쿠폰을 먼저 해제해 주세요.');
    if (cart.lines.length === 0) return showNotice('주문 내역이 없습니다. 메뉴를 먼저 담은 후 기프티콘을 적용해 주세요.');
    openSeam({
      kind: 'gifticon',
      storeId: storeId ?? '',
      deviceOrderToken,
      onResult: (gifticon) => setCart((current) => ({ ...current, gifticon })),
    });
  };

  // The stamp coupon dialog works on the live cart: it is handed over again while open.
  const [stampDialogOpen, setStampDialogOpen] = useState(false);
  const stampDialog = (): SeamDialog => ({
    kind: 'stampCoupons',
    storeId: storeId ?? '',
    cart,
    onClose: () => setStampDialogOpen(false),
    applied: cart.stampCoupons,
    discount: totals.stamp,
    apply: (coupon) => setCart((current) => ({ ...current, stampCoupons: [...current.stampCoupons.filter((c) => c.userCouponId !== coupon.userCouponId), coupon] })),
    remove: (id) => setCart((current) => ({ ...current, stampCoupons: current.stampCoupons.filter((c) => c.userCouponId !== id) })),
    removeAll: () => setCart((current) => ({ ...current, stampCoupons: [] })),
  });
  useEffect(() => {
    if (stampDialogOpen) seams.openDialog(stampDialog());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [stampDialogOpen, cart, totals.stamp]);
  const onStamps = () => {
    const refusal = cart.discountGroup ? seams.stampCombinationNotice(cart.discountGroup) : null;
    if (refusal) return showNotice(refusal);
    if (seams.openDialog(stampDialog())) setStampDialogOpen(true);
    else showNotice(SEAM_UNAVAILABLE_TEXT);
  };
  // Fewer stamp-eligible units than applied stamp coupons: the first ones stay.
  useEffect(() => {
    const kept = cutStampCoupons(cart, seams.stampEligibleMenuIds);
    if (kept) setCart((current) => ({ ...current, stampCoupons: kept }));
  }, [cart, seams.stampEligibleMenuIds]);

  const linkCustomer = (mode: 'immediate' | 'payment') =>
    openSeam({
      kind: 'customerPanel',
      mode,
      linked: cart.customer,
      onLinked: (customer) => setCart((current) => ({ ...current, customer })),
      ...(mode === 'payment' ? { onPay: () => setPaymentOpen(true) } : {}),
    });

  const onHold = () => {
    if (cart.lines.length > 0) openSeam({ kind: 'holdCart', cart, onHeld: () => setCart(Cart.clearCart(cart)) });
    else if (seams.heldOrderCount > 0) openSeam({ kind: 'heldOrders', onResume: (resumed) => setCart(resumed) });
  };

  const onOrderType = () => {
    const result = Cart.toggleOrderType(cart, menusById);
    if ('refusal' in result) showNotice(result.refusal);
    else setCart(result.state);
  };

  const onCheckout = () => {
    const refusal = orderTypeRefusal(cart, menusById);
    if (refusal) return window.alert(refusal);
    if (offline || cart.stampCoupons.length > 0) setPaymentOpen(true);
    else setPromptOpen(true);
  };

  // ------------------------------------------------------------ payment hand-over
  const createOrder = async (request: CreateOrderRequest) => {
    const args = createPosOrderArgs(request, cart, takeoutPrices);
    const result = await seams.createPosOrder(args);
    if (result.success && result.orderId && client) await runFollowUps(result.orderId, result.orderNumber);
    return result;
  };

  const runFollowUps = async (orderId: string, orderNumber: string | number | undefined) => {
    const proofs = { p_store_id: storeId, p_device_order_token: deviceOrderToken };
    if (cart.wallet && client) {
      try {
        const { error } = await client.rpc('pos_apply_wallet_redemption', {
          p_group_id: cart.wallet.group_id,
          p_order_id: orderId,
          p_contributions: walletContributions(cart.wallet),
          ...proofs,
          p_operator_token: auth.operatorToken,
          p_device_id: getPosDeviceId(),
          p_staff_id: auth.staff?.id ?? null,
          p_authorization_token: cart.wallet.authorization_token,
        });
        if (error) {
          console.error('[POS] apply_wallet_redemption error:', error);
          window.alert(`그룹할인 차감 실패 — 본사에 알려주세요.\n주문번호: ${orderNumber ?? '(?)'}, 오류: ${error.message}`);
        }
      } catch (error) {
        console.error('[POS] apply_wallet_redemption error:', error);
      }
    }
    if (cart.discountGroup && client) {
      try {
        const { error } = await client.rpc('terminal_apply_discount_group_redemption', {
          p_group_id: cart.discountGroup.groupId,
          p_code: cart.discountGroup.code,
          p_order_id: orderId,
          p_redeemed_amount: totals.group,
          ...proofs,
          p_device_id: getPosDeviceId(),
          p_device_type: 'pos',
          p_authorization_token: cart.discountGroup.authorizationToken ?? null,
        });
        if (error) console.error('[POS] apply_discount_group_redemption error:', error);
      } catch (error) {
        console.error('[POS] apply_discount_group_redemption error:', error);
      }
    }
  };

  const PaymentDialog = seams.PaymentDialog;

  const selectedCount = cart.lines.filter((line) => cart.selectedIds.has(line.cartId)).length;
  const manualCovered = (cartId: string) =>
    totals.manual > 0 && (cart.manual.targetIds === null || cart.manual.targetIds.has(cartId));
  const qtyTarget = cart.lines.find((line) => line.cartId === qtyLine) ?? null;

  return (
    <main className="order-screen" data-screen="order">
      <CategoryList
        categories={categories}
        selected={categoryId}
        onSelect={setCategoryId}
        order={categoryOrder}
      />

      <section className="order-products">
        <div className="order-search">
          <input placeholder="상품명 검색" value={search} onChange={(event) => setSearch(event.target.value)} aria-label="상품명 검색" />
          {search !== '' && (
            <button type="button" aria-label="검색어 지우기" onClick={() => setSearch('')}>
              ✕
            </button>
          )}
        </div>
        <div className="menu-grid" data-testid="menu-grid">
          {menuData.isLoading && menuData.menus.length === 0 ? (
            <p className="menu-grid-placeholder">메뉴를 불러오는 중...</p>
          ) : menuData.error ? (
            <p className="menu-grid-placeholder error">{menuData.error}</p>
          ) : listed.length === 0 ? (
            <p className="menu-grid-placeholder">검색 결과가 없습니다</p>
          ) : (
            pageOf(listed, shownPage).map((menu) => (
              <button
                key={menu.id}
                type="button"
                className={`menu-card${menu.soldout ? ' soldout' : ''}`}
                data-menu-id={menu.id}
                disabled={menu.soldout === true}
                onClick={() => tapMenu(menu)}
              >
                <span className="menu-card-name">{menu.name}</span>
                <span className="menu-card-price">{formatWon(menuPriceFor(menu, cart.isPackaging, takeoutPrices))}</span>
                {menu.optionsUnreadable ? (
                  <span className="menu-card-badge">옵션 정보 오류 · 판매 불가</span>
                ) : menu.soldout ? (
                  <span className="menu-card-badge">품절</span>
                ) : (
                  menu.prepMinutes !== null && <span className="menu-card-prep">🕒 약 {menu.prepMinutes}분</span>
                )}
              </button>
            ))
          )}
        </div>
        {pages > 1 && (
          <div className="menu-pages">
            <button type="button" disabled={shownPage === 0} onClick={() => setPage(shownPage - 1)}>
              ◀ 이전
            </button>
            <span>
              {shownPage + 1} / {pages}
            </span>
            <button type="button" disabled={shownPage >= pages - 1} onClick={() => setPage(shownPage + 1)}>
              다음 ▶
            </button>
          </div>
        )}
      </section>

      <section className="order-panel" aria-label="주문 내역">
        <header className="order-panel-head">
          <h2>📋 주문 내역</h2>
          {cart.heldOrder && <span className="order-held">{Cart.holdLabel(cart.heldOrder.number)} 작업중</span>}
          {cart.lines.length > 0 && (
            <div className="order-panel-tools">
              <button type="button" onClick={() => setCart(Cart.toggleSelectAll(cart))}>
                {Cart.allSelected(cart) ? '선택해제' : '전체선택'}
              </button>
              <button type="button" onClick={() => setCart(Cart.clearCart(cart))}>
                🗑️ 전체 삭제
              </button>
            </div>
          )}
        </header>
        <ul className="order-lines">
          {cart.lines.length === 0 && <li className="order-empty">주문할 상품을 선택하세요</li>}
          {cart.lines.map((line) => {
            const service = cart.serviceIds.has(line.cartId);
            return (
              <li
                key={line.cartId}
                className={`order-line${cart.selectedIds.has(line.cartId) ? ' selected' : ''}`}
                data-cart-id={line.cartId}
                onClick={() => setCart(Cart.toggleSelected(cart, line.cartId))}
              >
                <div className="order-line-top">
                  <span className="order-line-tags">
                    {line.isPackaging && <span className="tag takeout">[포장]</span>}
                    {service && <span className="tag service">[서비스]</span>}
                    {manualCovered(line.cartId) && <span className="tag discount">[할인]</span>}
                  </span>
                  <span className="order-line-name">{line.name}</span>
                  <button
                    type="button"
                    className="order-line-remove"
                    aria-label={`${line.name} 삭제`}
                    onClick={(event) => {
                      event.stopPropagation();
                      setCart(Cart.removeLine(cart, line.cartId));
                    }}
                  >
                    ✕
                  </button>
                </div>
                {Object.keys(line.options).length > 0 && (
                  <div className="order-line-options">
                    {displayOptions(line).map((option) => {
                      const tone = chipTone(option.name);
                      return (
                        <span key={`${option.groupId}:${option.choiceId}`} className={`chip${tone ? ` tone-${tone}` : ''}`}>
                          {option.name}
                        </span>
                      );
                    })}
                  </div>
                )}
                <div className="order-line-bottom" onClick={(event) => event.stopPropagation()}>
                  <button type="button" aria-label="수량 빼기" onClick={() => setCart(Cart.changeQty(cart, line.cartId, -1))}>
                    −
                  </button>
                  <button type="button" className="order-line-qty" aria-label="수량 직접 입력" onClick={() => setQtyLine(line.cartId)}>
                    {line.qty}
                  </button>
                  <button type="button" aria-label="수량 더하기" onClick={() => setCart(Cart.changeQty(cart, line.cartId, 1))}>
                    +
                  </button>
                  <span className={`order-line-total${service ? ' struck' : ''}`}>{formatWon(totals.lineTotals[line.cartId]!)}</span>
                </div>
              </li>
            );
          })}
        </ul>
        {cart.customer && (
          <div className="order-customer">
            <span>👤 {cart.customer.name}</span>
            <button type="button" aria-label="고객 연결 해제" onClick={() => setCart({ ...cart, customer: null })}>
              ✕
            </button>
            {cart.customer.customerNumber ? (
              <div>선결제 고객번호: {cart.customer.customerNumber}</div>
            ) : (
              <div>
                매장 스탬프: {cart.customer.stampCount ?? 0}/{cart.customer.stampTarget ?? 0}개
              </div>
            )}
            <div>선결제 잔액: {formatWon(cart.customer.prepaidBalance ?? 0)}</div>
          </div>
        )}
        {walletGroup && !cart.wallet && cart.lines.length > 0 && (
          <button
            type="button"
            className="order-wallet"
            onClick={() =>
              openSeam({
                kind: 'wallet',
                group: walletGroup,
                storeId: storeId ?? '',
                lines: dialogLines(),
                subtotal: totals.subtotal,
                onResult: (wallet) => setCart((current) => ({ ...current, wallet })),
              })
            }
          >
            💰 {walletGroup.name} 적용 (회원 1인당 {walletGroup.discount_value}원)
          </button>
        )}
        {cart.wallet && (
          <div className="order-wallet applied">
            <span>
              💰 {cart.wallet.group_name} · {cart.wallet.contributions.filter((entry) => entry.amount > 0).length}명
            </span>
            <span>
              할인 적용: -{formatWon(cart.wallet.total_apply)}
              {cart.wallet.remainder_to_pay > 0 && ` · 잔여 ${formatWon(cart.wallet.remainder_to_pay)}은 카드/현금`}
            </span>
            <button type="button" title="그룹할인 해제" aria-label="그룹할인 해제" onClick={() => setCart({ ...cart, wallet: null })}>
              ✕
            </button>
          </div>
        )}
        <dl className="order-summary" data-testid="order-summary">
          <SummaryRow label="주문 수량" value={`${totals.quantity}`} />
          <SummaryRow label="공급가액" value={formatWon(totals.subtotal)} />
          {totals.service > 0 && <SummaryRow label="서비스" value={`-${formatWon(totals.service)}`} />}
          {totals.wallet > 0 && <SummaryRow label="그룹할인 지갑" value={`-${formatWon(totals.wallet)}`} />}
          {totals.manual > 0 && (
            <SummaryRow
              label={`직접할인${cart.manual.mode === 'percent' ? ` (${cart.manual.percent}%)` : ''}${totals.manualPartial ? ` (선택 ${totals.manualCount}개)` : ''}`}
              value={`-${formatWon(totals.manual)}`}
            />
          )}
          <SummaryRow label="할인 합계" value={totals.discountTotal > 0 ? `-${formatWon(totals.discountTotal)}` : formatWon(0)} />
          <SummaryRow label="합계" value={formatWon(totals.grandTotal)} strong />
        </dl>
      </section>

      <nav className="order-actions" aria-label="주문 동작">
        <button type="button" disabled={selectedCount === 0} onClick={() => setCart(Cart.toggleService(cart))}>
          서비스
        </button>
        <OnlineButton offline={offline} onClick={onCoupon}>
          {cart.coupon ? `쿠폰 -${formatWon(totals.coupon)}` : '쿠폰'}
        </OnlineButton>
        <OnlineButton offline={offline} onClick={onGifticon}>
          {cart.gifticon ? `기프티콘 -${formatWon(totals.gifticon)}` : '기프티콘'}
        </OnlineButton>
        <OnlineButton offline={offline} onClick={onStamps}>
          {cart.stampCoupons.length > 0 ? `스탬프 ${cart.stampCoupons.length}장 -${formatWon(totals.stamp)}` : '스탬프'}
        </OnlineButton>
        <OnlineButton offline={offline} onClick={() => linkCustomer('immediate')}>
          회원/선결제
        </OnlineButton>
        <button type="button" onClick={onHold}>
          대기{seams.heldOrderCount > 0 ? ` (${seams.heldOrderCount})` : ''}
        </button>
        <button type="button" className={cart.isPackaging ? 'active' : ''} aria-pressed={cart.isPackaging} onClick={onOrderType}>
          📦 포장
        </button>
        <button type="button" disabled={cart.lines.length === 0} onClick={() => setManualOpen(true)}>
          {manualDiscountLabel(cart, totals.manual, totals.manualPartial, totals.manualCount)}
        </button>
        <button type="button" onClick={() => setMarketOpen(true)}>
          싯가
        </button>
        <button type="button" onClick={() => openSeam({ kind: 'simpleReceipt' })}>
          간이영수증
        </button>
        <button type="button" onClick={() => openSeam({ kind: 'cashReceipt' })}>
          현금영수증
        </button>
        <button type="button" className="order-pay" disabled={cart.lines.length === 0} onClick={onCheckout}>
          💳 결제하기
        </button>
      </nav>

      {notice && (
        <div className="order-notice" role="status">
          {notice}
        </div>
      )}

      {optionMenu && (
        <OptionDialog
          menu={optionMenu}
          basePrice={menuPriceFor(optionMenu, cart.isPackaging, takeoutPrices)}
          onAdd={addWithOptions}
          onClose={() => setOptionMenu(null)}
        />
      )}
      {qtyTarget && (
        <QuantityDialog
          current={qtyTarget.qty}
          onClose={() => setQtyLine(null)}
          onApply={(qty) => {
            setCart(Cart.setQty(cart, qtyTarget.cartId, qty));
            setQtyLine(null);
          }}
        />
      )}
      {marketOpen && (
        <MarketPriceDialog
          onClose={() => setMarketOpen(false)}
          onAdd={(amount) => {
            setCart(Cart.addMarketPrice(cart, amount, Date.now()));
            setMarketOpen(false);
          }}
        />
      )}
      {manualOpen && (
        <ManualDiscountDialog
          cart={cart}
          base={(partial) =>
            cart.lines
              .filter((line) => !partial || cart.selectedIds.has(line.cartId))
              .reduce((sum, line) => sum + Math.max(0, totals.lineTotals[line.cartId]!), 0)
          }
          onModeChange={(mode) => setCart((current) => Cart.setManualDiscountMode(current, mode))}
          onApply={(value) => {
            setCart((current) => Cart.applyManualDiscount(current, value));
            setManualOpen(false);
          }}
          onClose={() => setManualOpen(false)}
        />
      )}
      {promptOpen && (
        <CustomerPrompt
          customer={cart.customer}
          onClose={() => setPromptOpen(false)}
          onPay={() => {
            setPromptOpen(false);
            setPaymentOpen(true);
          }}
          onUnlinkAndPay={() => {
            setCart({ ...cart, customer: null });
            setPromptOpen(false);
            setPaymentOpen(true);
          }}
          onChooseCustomer={() => {
            setPromptOpen(false);
            linkCustomer('payment');
          }}
        />
      )}
      {paymentOpen && (
        <PaymentDialog
          {...paymentHandOver(cart, totals, takeoutPrices, storeId ?? '', discountGroups)}
          onInumberRejected={() => setCart((current) => ({ ...current, gifticon: null }))}
          onOpenDiscountGroup={(group) => {
            const refusal = cart.stampCoupons.length > 0 ? seams.stampCombinationNotice(group) : null;
            if (refusal) return showNotice(refusal);
            // The only discount-group dialog there is refuses a group it cannot read.
            const opened = seams.openDialog({
              kind: 'discountGroup',
              group,
              storeId: storeId ?? '',
              lines: dialogLines(),
              subtotal: totals.subtotal,
              onResult: (applied) =>
                setCart((current) => {
                  const again = current.stampCoupons.length > 0 ? seams.stampCombinationNotice(group) : null;
                  if (again) {
                    showNotice(again);
                    return current;
                  }
                  return { ...current, discountGroup: applied };
                }),
            });
            if (!opened) showNotice(GROUP_UNREADABLE_TEXT);
          }}
          onClearDiscountGroup={() => setCart((current) => ({ ...current, discountGroup: null }))}
          onClose={() => setPaymentOpen(false)}
          onCreateOrder={createOrder}
          onPrepaidAccountUnavailable={(userId) => openSeam({ kind: 'prepaidUnavailable', userId })}
          onPaymentStart={(payload) => sendCustomerDisplayMessage({ type: 'PAYMENT_START', payload })}
          onPaymentCancel={() => sendCustomerDisplayMessage({ type: 'PAYMENT_CANCEL' })}
          onPaymentComplete={(payload) =>
            sendCustomerDisplayMessage({ type: 'PAYMENT_COMPLETE', payload: { ...payload, orderNumber: String(payload.orderNumber) } })
          }
          {...(!offline && cart.stampCoupons.length === 0
            ? {
                onReaskStampBeforeRetry: () => {
                  setPaymentOpen(false);
                  setPromptOpen(true);
                },
              }
            : {})}
          onComplete={() => {
            setPaymentOpen(false);
            setCart((current) => Cart.clearCart(current));
          }}
        />
      )}
    </main>
  );
}

function manualDiscountLabel(cart: CartState, amount: number, partial: boolean, count: number): string {
  if (amount <= 0) return '할인';
  const head = cart.manual.mode === 'percent' ? `-${cart.manual.percent}%` : `-${formatWon(amount)}`;
  return partial ? `${head}·${count}개` : head;
}

function OnlineButton({ offline, onClick, children }: { offline: boolean; onClick(): void; children: React.ReactNode }) {
  return (
    <button type="button" disabled={offline} title={offline ? OFFLINE_TITLE : undefined} onClick={onClick}>
      {children}
    </button>
  );
}

function SummaryRow({ label, value, strong }: { label: string; value: string; strong?: boolean }) {
  return (
    <div className={`order-summary-row${strong ? ' strong' : ''}`}>
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}

function CategoryList({
  categories,
  selected,
  onSelect,
  order,
}: {
  categories: ReturnType<typeof shownCategories>;
  selected: string;
  onSelect(id: string): void;
  order: ReturnType<typeof usePosCategoryOrder>;
}) {
  const [reorder, setReorder] = useState<{ target: CategoryChannel; ids: string[]; saving: boolean } | null>(null);
  const names = new Map(categories.map((category) => [category.id, category]));
  const working = (target: CategoryChannel) =>
    orderedBy(categories, target === 'pos' ? order.posOrder : order.kioskOrder, (category) => category.id).map((category) => category.id);

  const start = () => setReorder({ target: 'pos', ids: working('pos'), saving: false });
  const save = async () => {
    if (!reorder) return;
    setReorder({ ...reorder, saving: true });
    const result = await order.save(reorder.target, reorder.ids);
    if (result.success) setReorder(null);
    else {
      window.alert(result.error || '카테고리 순서 저장에 실패했습니다.');
      setReorder({ ...reorder, saving: false });
    }
  };

  return (
    <aside className="order-categories" aria-label="카테고리">
      <button
        type="button"
        className={`category${selected === ALL_CATEGORY ? ' selected' : ''}`}
        onClick={() => onSelect(ALL_CATEGORY)}
      >
        전체
      </button>
      {reorder ? (
        <div className="category-reorder">
          <div className="category-target" role="group" aria-label="순서 대상">
            <span>순서 대상</span>
            {(['pos', 'kiosk'] as const).map((target) => (
              <button
                key={target}
                type="button"
                aria-pressed={reorder.target === target}
                disabled={reorder.saving}
                onClick={() => setReorder({ target, ids: working(target), saving: false })}
              >
                {target === 'pos' ? 'POS' : '키오스크'}
              </button>
            ))}
          </div>
          {reorder.ids.map((id, index) => (
            <div key={id} className="category-reorder-row">
              <span>{names.get(id)?.name ?? id}</span>
              <button type="button" aria-label="위로" disabled={index === 0} onClick={() => setReorder({ ...reorder, ids: swapped(reorder.ids, index, -1) })}>
                ▲
              </button>
              <button
                type="button"
                aria-label="아래로"
                disabled={index === reorder.ids.length - 1}
                onClick={() => setReorder({ ...reorder, ids: swapped(reorder.ids, index, 1) })}
              >
                ▼
              </button>
            </div>
          ))}
          <div className="category-reorder-actions">
            <button type="button" className="primary" disabled={reorder.saving} onClick={() => void save()}>
              {reorder.saving ? '저장중…' : '저장'}
            </button>
            <button type="button" onClick={() => setReorder(null)}>
              취소
            </button>
          </div>
        </div>
      ) : (
        <>
          {categories.map((category) => (
            <button
              key={category.id}
              type="button"
              className={`category${selected === category.id ? ' selected' : ''}`}
              style={selected === category.id && category.color ? { borderColor: category.color, background: category.color, color: '#fff' } : undefined}
              onClick={() => onSelect(category.id)}
            >
              {category.name}
            </button>
          ))}
          <button type="button" className="category-reorder-start" onClick={start}>
            순서변경
          </button>
        </>
      )}
    </aside>
  );
}

