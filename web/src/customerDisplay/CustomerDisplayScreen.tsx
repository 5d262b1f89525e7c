// The customer display (route "/customer-display", its own window): promotion
// banners between orders; the cart, the member and the expected points while
// the cashier builds an order; the amount and method during payment; then the
// result; and recalled order numbers, whether this POS or another one of the
// store called them.
import { useEffect, useState, type ReactNode } from 'react';
import { supabase } from '../db/client';
import { listenShellEvent } from '../native/bridge';
import { useRealtimeBroker } from '../realtime/RealtimeBrokerProvider';
import { useDisplayBannerFeed, type FeedBanner } from '../rules/displayBannerFeed';
import { formatWon } from '../rules/money';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { useBannerRotation, type BannerRotation } from './bannerRotation';
import { CUSTOMER_DISPLAY_EVENT, type DisplayCart } from './messages';
import { CustomerDisplayModes, type DisplayState } from './modes';
import './customerDisplay.css';

const BANNER_CHANNELS = ['dual_pos'] as const;
const RETURN_NOTE = '10초 후 배너 화면으로 돌아갑니다.';

/** The whole part of 1 % of the total. */
export const expectedPoints = (total: number): number => Math.max(0, Math.floor(total * 0.01));

const ICED_WORDS = ['ice', 'iced', 'cold', '차가운', '시원한'];
const HOT_WORDS = ['hot', '뜨거운', '따뜻한'];

/** The colour of an option chip: iced options blue, hot ones red, the rest plain. */
export function optionTone(option: string): 'iced' | 'hot' | 'plain' {
  const name = option.trim().toLowerCase();
  if (ICED_WORDS.some((word) => name.includes(word))) return 'iced';
  if (HOT_WORDS.some((word) => name.includes(word))) return 'hot';
  return 'plain';
}

function useDisplayState(): DisplayState {
  const [state, setState] = useState<DisplayState>({ mode: 'idle' });
  const [modes] = useState(() => new CustomerDisplayModes(setState));
  useEffect(() => () => modes.dispose(), [modes]);

  useEffect(() => listenShellEvent(CUSTOMER_DISPLAY_EVENT, (payload) => modes.receive(payload)), [modes]);

  const broker = useRealtimeBroker();
  useEffect(() => broker.onBroadcast('order-recall', (message) => modes.receiveRecallBroadcast(message.payload)), [broker, modes]);
  return state;
}

export function CustomerDisplayScreen() {
  const { resolvedStoreId, connection } = useStoreConnection();
  const broker = useRealtimeBroker();
  useEffect(() => broker.setStoreId(resolvedStoreId), [broker, resolvedStoreId]);

  // The banners stay those of the last store seen while the id is momentarily missing.
  const [lastStoreId, setLastStoreId] = useState(resolvedStoreId);
  useEffect(() => {
    if (resolvedStoreId) setLastStoreId(resolvedStoreId);
  }, [resolvedStoreId]);
  const feed = useDisplayBannerFeed(BANNER_CHANNELS, resolvedStoreId ?? lastStoreId, supabase);

  const state = useDisplayState();
  const bannerIds = feed.banners.map((banner) => banner.id).join('\n');
  const rotation = useBannerRotation(bannerIds, feed.banners.length, state.mode === 'idle');
  const storeName = connection?.storeName.trim() || '고객 디스플레이';

  return (
    <div className="customer-display" data-mode={state.mode}>
      {state.mode === 'idle' ? (
        <IdleView banners={feed.banners} rotation={rotation} isLoading={feed.isLoading} failed={feed.error !== null} />
      ) : (
        <>
          <Header storeName={storeName} state={state} />
          <main className="cd-body">
            <ModeView state={state} />
          </main>
        </>
      )}
    </div>
  );
}

interface IdleProps {
  banners: FeedBanner[];
  rotation: BannerRotation;
  isLoading: boolean;
  failed: boolean;
}

function IdleView({ banners, rotation: { index, previous, progressRef }, isLoading, failed }: IdleProps) {
  const count = banners.length;
  const banner = banners[index];
  const title = banner?.title.trim() || (isLoading ? '배너를 불러오는 중입니다' : 'Mirelund Coffee');
  const text = failed
    ? '배너 동기화에 문제가 있어 기본 화면을 표시합니다.'
    : count > 0
      ? '프로모션, 신메뉴, 멤버십 혜택을 고객 디스플레이에서 순환 노출합니다.'
      : '주문을 시작하면 현재 주문 내역과 결제 상태가 이 화면에 표시됩니다.';

  return (
    <section className="cd-idle">
      {banner && <BannerMedium key={banner.id} banner={banner} fading="in" />}
      {previous !== null && previous !== index && banners[previous] && (
        <BannerMedium key={`previous-${banners[previous].id}`} banner={banners[previous]} fading="out" />
      )}
      <div className="cd-idle-shade" />
      <div className="cd-idle-content">
        <span className="cd-badge">PROMOTION</span>
        <h1 className="cd-idle-title">{title}</h1>
        <p className="cd-idle-text">{text}</p>
        <footer className="cd-idle-footer">
          <span>주문 대기 중</span>
          <span className="cd-idle-position">{count > 0 ? `${index + 1} / ${count}` : '기본 화면'}</span>
        </footer>
        {count >= 2 && (
          <>
            <div className="cd-dots">
              {banners.map((each, position) => (
                <span key={each.id} className={position === index ? 'cd-dot cd-dot-current' : 'cd-dot'} />
              ))}
            </div>
            <div className="cd-progress">
              <div ref={progressRef} className="cd-progress-bar" />
            </div>
          </>
        )}
      </div>
    </section>
  );
}

function BannerMedium({ banner, fading }: { banner: FeedBanner; fading: 'in' | 'out' }) {
  const className = `cd-banner-medium cd-fade-${fading}`;
  if (banner.mediaType === 'video') {
    return <video className={className} src={banner.mediaUrl} autoPlay muted loop playsInline preload="metadata" />;
  }
  return (
    <img
      className={className}
      src={banner.mediaUrl}
      alt={banner.title}
      // A picture that cannot be loaded leaves the plain background, not a broken frame.
      onError={(event) => (event.currentTarget.style.visibility = 'hidden')}
    />
  );
}

const STATUS_CHIPS: Record<Exclude<DisplayState['mode'], 'idle'>, string> = {
  order: 'ORDER',
  paying: 'PAYING',
  complete: 'COMPLETE',
  cancelled: 'CANCELLED',
  recall: 'RECALL',
};

function Header({ storeName, state }: { storeName: string; state: Exclude<DisplayState, { mode: 'idle' }> }) {
  return (
    <header className="cd-header">
      <div>
        <div className="cd-header-line">Mirelund Customer Display</div>
        <h1 className="cd-header-title">{storeName}</h1>
      </div>
      <span className={`cd-status-chip cd-status-${state.mode}`}>{STATUS_CHIPS[state.mode]}</span>
    </header>
  );
}

function ModeView({ state }: { state: Exclude<DisplayState, { mode: 'idle' }> }) {
  switch (state.mode) {
    case 'order':
      return <OrderView cart={state.cart} title="주문 진행 중" status="확인 중" points={expectedPoints(state.cart.total)} />;
    case 'paying': {
      const lines = (
        <>
          <div className="cd-spinner" />
          <div className="cd-eyebrow">Payment Status</div>
          <div className="cd-notice-title">결제 진행 중</div>
          <div className="cd-notice-text">{state.payment.method} 결제를 처리하고 있습니다.</div>
          <div className="cd-notice-amount">{formatWon(state.payment.total)}</div>
        </>
      );
      return state.cart ? (
        <WithCart notice={lines} tone="paying" cart={state.cart} status="결제 중" />
      ) : (
        <Centred tone="paying">
          {lines}
          <Steps steps={[['대기', 'done'], ['결제중', 'active'], ['완료', 'pending']]} />
        </Centred>
      );
    }
    case 'complete': {
      const { orderNumber, total, method } = state.result;
      return state.cart ? (
        <WithCart
          tone="complete"
          cart={state.cart}
          status="완료"
          notice={
            <>
              <div className="cd-mark">✓</div>
              <div className="cd-notice-title">결제 완료</div>
              <div className="cd-notice-text">
                주문번호 {orderNumber} · {RETURN_NOTE}
              </div>
              <div className="cd-notice-amount">{formatWon(total)}</div>
            </>
          }
        />
      ) : (
        <Centred tone="complete">
          <div className="cd-mark">✓</div>
          <div className="cd-notice-title">결제 완료</div>
          <div className="cd-notice-text">주문번호 {orderNumber}</div>
          <div className="cd-notice-amount">{formatWon(total)}</div>
          <div className="cd-notice-text">{`${method} 결제가 완료되었습니다. ${RETURN_NOTE}`}</div>
        </Centred>
      );
    }
    case 'cancelled': {
      const amount = state.payment?.total ?? state.cart?.total ?? 0;
      return state.cart ? (
        <WithCart
          tone="cancelled"
          cart={state.cart}
          status="미완료"
          notice={
            <>
              <div className="cd-mark">!</div>
              <div className="cd-notice-title">결제가 완료되지 않았습니다</div>
              <div className="cd-notice-text">{RETURN_NOTE}</div>
              <div className="cd-notice-amount">{formatWon(amount)}</div>
            </>
          }
        />
      ) : (
        <Centred tone="cancelled">
          <div className="cd-mark">!</div>
          <div className="cd-notice-title">결제 미완료</div>
          <div className="cd-notice-amount">{formatWon(amount)}</div>
          <div className="cd-notice-text">{`${state.payment?.method || '선택한 결제수단'} 결제가 완료되지 않았습니다. ${RETURN_NOTE}`}</div>
        </Centred>
      );
    }
    case 'recall':
      return (
        <Centred tone="recall">
          <div className="cd-mark">🔔</div>
          <div className="cd-eyebrow">Order Recall</div>
          <div className="cd-notice-title">주문번호 재안내</div>
          <div className="cd-notice-text">주문번호 {state.orderNumber}</div>
          <div className="cd-recall-number">{state.orderNumber}</div>
          <div className="cd-notice-text">고객님, 주문하신 메뉴가 준비되었습니다. 카운터로 와주세요.</div>
          <Steps steps={[['주문완료', 'done'], ['제조완료', 'done'], ['재호출', 'active']]} />
        </Centred>
      );
  }
}

type Tone = 'paying' | 'complete' | 'cancelled' | 'recall';

function WithCart({ notice, tone, cart, status }: { notice: ReactNode; tone: Tone; cart: DisplayCart; status: string }) {
  return (
    <div className="cd-with-cart">
      <div className={`cd-notice-banner cd-tone-${tone}`}>{notice}</div>
      <OrderView cart={cart} title="결제 내역" status={status} points={0} />
    </div>
  );
}

function Centred({ tone, children }: { tone: Tone; children: ReactNode }) {
  return <div className={`cd-centred cd-tone-${tone}`}>{children}</div>;
}

function Steps({ steps }: { steps: Array<[string, 'done' | 'active' | 'pending']> }) {
  return (
    <ol className="cd-steps">
      {steps.map(([label, step]) => (
        <li key={label} className={`cd-step cd-step-${step}`}>
          {label}
        </li>
      ))}
    </ol>
  );
}

function OrderView({ cart, title, status, points }: { cart: DisplayCart; title: string; status: string; points: number }) {
  return (
    <div className="cd-order">
      <section className="cd-summary">
        <div className="cd-eyebrow">Current Order</div>
        <div className="cd-summary-head">
          <h2 className="cd-summary-title">{title}</h2>
          <span className="cd-summary-status">{status}</span>
        </div>
        <dl className="cd-totals">
          <div className="cd-total-row">
            <dt>소계</dt>
            <dd>{formatWon(cart.subtotal)}</dd>
          </div>
          <div className="cd-total-row">
            <dt>할인</dt>
            {cart.discount > 0 ? <dd className="cd-discount">-{formatWon(cart.discount)}</dd> : <dd>{formatWon(0)}</dd>}
          </div>
          <div className="cd-total-row cd-total-due">
            <dt>결제금액</dt>
            <dd>{formatWon(cart.total)}</dd>
          </div>
        </dl>
        <div className="cd-member">
          {cart.memberName ? (
            <>
              <div className="cd-member-label">멤버십 적용</div>
              <div className="cd-member-name">{cart.memberName} 고객님</div>
              <div className="cd-member-points">예상 적립 {points}P</div>
            </>
          ) : (
            <div className="cd-member-none">멤버십 정보가 없으면 일반 주문으로 표시됩니다.</div>
          )}
        </div>
      </section>
      <section className="cd-items">
        <div className="cd-items-head">
          <span className="cd-eyebrow">Items</span>
          <span className="cd-items-count">주문 내역 {cart.items.length}건</span>
        </div>
        <ul className="cd-item-list">
          {cart.items.map((item, position) => (
            <li key={position} className="cd-item">
              <div className="cd-item-main">
                <span className="cd-item-name">{item.name}</span>
                <span className="cd-item-qty">x{item.qty}</span>
              </div>
              <div className="cd-item-options">
                {item.options.length > 0 ? (
                  item.options.map((option, at) => (
                    <span key={at} className={`cd-chip cd-chip-${optionTone(option)}`}>
                      {option}
                    </span>
                  ))
                ) : (
                  <span className="cd-chip cd-chip-plain">기본 옵션</span>
                )}
              </div>
              <div className="cd-item-prices">
                <span className="cd-item-unit">{formatWon(item.unitPrice)}</span>
                <span className="cd-item-total">{formatWon(item.totalPrice)}</span>
              </div>
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}
