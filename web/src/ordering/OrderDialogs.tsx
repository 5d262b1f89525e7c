// The order screen's own dialogs: options of a menu, direct quantity entry,
// market price, manual discount and the customer prompt before payment.
import { useState, type ReactNode } from 'react';
import type { CartState, LinkedCustomer, ManualDiscountMode } from './cart';
import { maskedPhone } from './checkout';
import type { MenuRecord, OptionGroupRecord } from './menuRecords';
import {
  chipTone,
  countedSelections,
  missingRequired,
  REQUIRED_MISSING_TEXT,
  selectionKey,
  startOptionDialog,
  tapChoice,
  visibleGroups,
  type Selections,
} from './optionRules';
import { formatWon } from '../rules/money';

function Modal({ label, onClose, children, wide }: { label: string; onClose(): void; children: ReactNode; wide?: boolean }) {
  return (
    <div className="order-modal-backdrop" role="presentation" onClick={onClose}>
      <div
        className={`order-modal${wide ? ' order-modal-wide' : ''}`}
        role="dialog"
        aria-label={label}
        onClick={(event) => event.stopPropagation()}
      >
        {children}
      </div>
    </div>
  );
}

const digitsOnly = (text: string, max = 9) => text.replace(/\D/g, '').slice(0, max);

function choiceLabel(price: number, soldOut: boolean): string {
  if (soldOut) return '품절';
  if (price === 0) return '기본';
  return price > 0 ? `+${formatWon(price)}` : `-${formatWon(-price)}`;
}

export function OptionDialog({
  menu,
  basePrice,
  onAdd,
  onClose,
}: {
  menu: MenuRecord;
  basePrice: number;
  onAdd(selections: Selections): void;
  onClose(): void;
}) {
  const [state, setState] = useState(() => startOptionDialog(menu));
  const counted = countedSelections(menu, state);
  const total = basePrice + Object.values(counted).reduce((sum, option) => sum + option.price, 0);
  const confirm = () => {
    if (missingRequired(menu, state)) setState({ ...state, warning: REQUIRED_MISSING_TEXT });
    else onAdd(counted);
  };
  const groupTitle = (group: OptionGroupRecord) =>
    [group.name, group.required ? '필수' : null, group.selectionType === 'multiple' ? '복수' : null].filter(Boolean).join(' · ');
  return (
    <Modal label={`${menu.name} — 옵션 선택`} onClose={onClose} wide>
      <div className="order-modal-head">
        <h2>{menu.name} — 옵션 선택</h2>
        <button type="button" className="order-modal-x" aria-label="닫기" onClick={onClose}>
          ✕
        </button>
      </div>
      <div className="option-groups">
        {visibleGroups(menu, state.temperature).map((group) => (
          <section key={group.key} className="option-group">
            <h3>{groupTitle(group)}</h3>
            <div className="option-choices">
              {group.choices.map((choice) => {
                const chosen = counted[selectionKey(group, choice)]?.choiceId === choice.id;
                const tone = chipTone(choice.name);
                return (
                  <button
                    key={choice.id}
                    type="button"
                    className={`option-choice${chosen ? ' chosen' : ''}${tone ? ` tone-${tone}` : ''}${choice.isSoldOut ? ' soldout' : ''}`}
                    aria-pressed={chosen}
                    disabled={choice.isSoldOut}
                    onClick={() => setState(tapChoice(menu, state, group, choice))}
                  >
                    <span className="option-choice-name">{choice.name}</span>
                    <span className="option-choice-price">{choiceLabel(choice.price, choice.isSoldOut)}</span>
                  </button>
                );
              })}
            </div>
          </section>
        ))}
      </div>
      {/* Its line is kept when empty: a warning appearing never moves the buttons under the finger. */}
      <p className="order-modal-warning order-modal-warning-line" role="alert">
        {state.warning ?? ''}
      </p>
      <div className="order-modal-actions">
        <button type="button" onClick={onClose}>
          취소
        </button>
        <button type="button" className="primary" onClick={confirm}>
          주문 담기 · {formatWon(total)}
        </button>
      </div>
    </Modal>
  );
}

function DigitPad({ onDigit, onBack }: { onDigit(d: string): void; onBack(): void }) {
  return (
    <div className="digit-pad">
      {['1', '2', '3', '4', '5', '6', '7', '8', '9', '00', '0'].map((digit) => (
        <button key={digit} type="button" onClick={() => onDigit(digit)}>
          {digit}
        </button>
      ))}
      <button type="button" onClick={onBack} aria-label="지우기">
        ⌫
      </button>
    </div>
  );
}

export function QuantityDialog({ current, onApply, onClose }: { current: number; onApply(qty: number): void; onClose(): void }) {
  const [text, setText] = useState(String(current));
  const set = (next: string) => setText(digitsOnly(next, 3).replace(/^0+(?=\d)/, ''));
  const apply = () => onApply(text === '' ? 0 : Number(text));
  return (
    <Modal label="수량 직접 입력" onClose={onClose}>
      <h2>수량 직접 입력</h2>
      <input
        className="order-modal-input"
        inputMode="numeric"
        value={text}
        autoFocus
        onChange={(event) => set(event.target.value)}
        onKeyDown={(event) => event.key === 'Enter' && apply()}
      />
      <p className="order-modal-hint">최대 999개 · 0은 해당 상품을 삭제합니다.</p>
      <DigitPad onDigit={(digit) => set(text + digit)} onBack={() => set(text.slice(0, -1))} />
      <div className="order-modal-actions">
        <button type="button" onClick={onClose}>
          취소
        </button>
        <button type="button" className="primary" onClick={apply}>
          적용
        </button>
      </div>
    </Modal>
  );
}

export function MarketPriceDialog({ onAdd, onClose }: { onAdd(amount: number): void; onClose(): void }) {
  const [text, setText] = useState('');
  const amount = text === '' ? 0 : Number(text);
  const add = () => amount > 0 && onAdd(amount);
  const plus = (step: number) => setText(String(Math.min(999_999_999, amount + step)));
  return (
    <Modal label="싯가 — 금액 입력" onClose={onClose}>
      <h2>싯가 — 금액 입력</h2>
      <p className="order-modal-hint">결제 목록에 추가할 금액을 입력하세요.</p>
      <input
        className="order-modal-input"
        inputMode="numeric"
        value={text}
        autoFocus
        onChange={(event) => setText(digitsOnly(event.target.value))}
        onKeyDown={(event) => event.key === 'Enter' && add()}
      />
      <div className="quick-buttons">
        {[1000, 5000, 10000, 50000].map((step) => (
          <button key={step} type="button" onClick={() => plus(step)}>
            +{step.toLocaleString('ko-KR')}
          </button>
        ))}
      </div>
      <div className="order-modal-actions">
        <button type="button" onClick={onClose}>
          취소
        </button>
        <button type="button" className="primary" disabled={amount <= 0} onClick={add}>
          추가
        </button>
      </div>
    </Modal>
  );
}

export function ManualDiscountDialog({
  cart,
  base,
  onModeChange,
  onApply,
  onClose,
}: {
  cart: CartState;
  /** The scope amount the entry would cover. */
  base(targetSelected: boolean): number;
  onModeChange(mode: ManualDiscountMode): void;
  onApply(value: number): void;
  onClose(): void;
}) {
  const mode = cart.manual.mode;
  const stored = (which: ManualDiscountMode) => (which === 'percent' ? cart.manual.percent : cart.manual.amount);
  const [text, setText] = useState(() => (stored(mode) > 0 ? String(stored(mode)) : ''));
  const value = text === '' ? 0 : Number(text);
  const selected = cart.lines.filter((line) => cart.selectedIds.has(line.cartId)).length;
  const partial = selected > 0 && selected < cart.lines.length;
  const scope = base(partial);
  const switchMode = (next: ManualDiscountMode) => {
    onModeChange(next);
    setText(stored(next) > 0 ? String(stored(next)) : '');
  };
  const apply = () => onApply(value);
  return (
    <Modal label="직접 할인" onClose={onClose}>
      <h2>직접 할인</h2>
      <div className="tab-row" role="tablist">
        <button type="button" role="tab" aria-selected={mode === 'amount'} onClick={() => switchMode('amount')}>
          금액 (원)
        </button>
        <button type="button" role="tab" aria-selected={mode === 'percent'} onClick={() => switchMode('percent')}>
          비율 (%)
        </button>
      </div>
      <p className="order-modal-hint">
        {partial ? `할인 대상: 선택 상품 ${selected}개` : `전체 상품 ${cart.lines.length}개`} · 기준금액 {formatWon(scope)}
      </p>
      <input
        className="order-modal-input"
        inputMode="numeric"
        value={text}
        autoFocus
        onChange={(event) => setText(digitsOnly(event.target.value))}
        onKeyDown={(event) => event.key === 'Enter' && apply()}
      />
      {mode === 'percent' && <p className="order-modal-hint">≈ -{formatWon(Math.floor((scope * Math.min(100, value)) / 100 + 0.5))}</p>}
      <div className="quick-buttons">
        {mode === 'amount'
          ? [100, 500, 1000, 2000].map((step) => (
              <button key={step} type="button" onClick={() => setText(String(value + step))}>
                +{step.toLocaleString('ko-KR')}
              </button>
            ))
          : [5, 10, 15, 20].map((percent) => (
              <button key={percent} type="button" onClick={() => setText(String(percent))}>
                {percent}%
              </button>
            ))}
        <button type="button" onClick={() => setText('')}>
          초기화
        </button>
      </div>
      <div className="order-modal-actions">
        <button type="button" onClick={onClose}>
          취소
        </button>
        <button type="button" className="primary" onClick={apply}>
          {partial ? `선택 ${selected}개 적용` : '전체 적용'}
        </button>
      </div>
    </Modal>
  );
}

export function CustomerPrompt({
  customer,
  onUnlinkAndPay,
  onChooseCustomer,
  onPay,
  onClose,
}: {
  customer: LinkedCustomer | null;
  onUnlinkAndPay(): void;
  onChooseCustomer(): void;
  onPay(): void;
  onClose(): void;
}) {
  return (
    <Modal label="회원 / 선결제 고객" onClose={onClose}>
      <h2>회원 / 선결제 고객</h2>
      {customer ? (
        <>
          <p>연결된 고객으로 결제하시겠습니까?</p>
          <p className="order-modal-strong">
            👤 {customer.name} · {customer.customerNumber ? `고객번호 ${customer.customerNumber}` : maskedPhone(customer.phone ?? '')}
          </p>
          <p className="order-modal-hint">결제가 완료될 때 한 번만 적립됩니다.</p>
          <div className="order-modal-actions">
            <button type="button" onClick={onUnlinkAndPay}>
              연결 해제 후 결제
            </button>
            <button type="button" onClick={onChooseCustomer}>
              다른 고객 선택
            </button>
            <button type="button" className="primary" onClick={onPay}>
              이 고객으로 결제
            </button>
          </div>
        </>
      ) : (
        <>
          <p>회원 또는 선결제 고객을 연결하시겠습니까?</p>
          <p className="order-modal-hint">
            회원은 결제 후 정책에 따라 스탬프가 적립되고, 선결제 고객은 등록된 매장 잔액을 사용할 수 있습니다.
          </p>
          <div className="order-modal-actions">
            <button type="button" onClick={onPay}>
              아니오 (바로 결제)
            </button>
            <button type="button" className="primary" onClick={onChooseCustomer}>
              예 (고객 선택)
            </button>
          </div>
        </>
      )}
    </Modal>
  );
}
