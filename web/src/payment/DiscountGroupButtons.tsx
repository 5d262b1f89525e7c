// The group discounts of the tender choice: one button per group the order
// screen loaded. The applied group's button clears it; any other opens the
// group's dialog on the order screen.
import { formatWon } from '../rules/money';
import { isPlainObject } from '../rules/values';

export interface DiscountGroupButtonsProps {
  groups: readonly unknown[];
  applied: { groupId: string; discount: number } | null;
  onOpen(group: unknown): void;
  onClear(): void;
}

const text = (value: unknown) => (typeof value === 'string' && value.trim() !== '' ? value.trim() : null);

export function DiscountGroupButtons({ groups, applied, onOpen, onClear }: DiscountGroupButtonsProps) {
  const shown = groups.filter((group): group is Record<string, unknown> => isPlainObject(group) && text(group.id) !== null);
  if (shown.length === 0) return null;
  return (
    <section className="payment-groups" aria-label="그룹 할인">
      <h3>그룹 할인</h3>
      <div>
        {shown.map((group) => {
          const isApplied = applied?.groupId === group.id;
          const image = text(group.icon_image_url);
          return (
            <button key={String(group.id)} type="button" className={isApplied ? 'applied' : undefined} onClick={() => (isApplied ? onClear() : onOpen(group))}>
              {image ? <img src={image} alt="" width={32} height={32} /> : <span aria-hidden="true">{text(group.icon_emoji) ?? '🏷️'}</span>}
              <span>{text(group.name) ?? ''}</span>
              {isApplied && applied && <small>✓ -{formatWon(applied.discount)} (해제)</small>}
            </button>
          );
        })}
      </div>
    </section>
  );
}
