-- A simple pay taken alone counts as simple pay.
--
-- The counter stores a lone simple pay as a "card" payment whose card
-- information marks it: `kicc_terminal.payment_method` "easy" (or, in card
-- information without a terminal record, its own `payment_method`). The
-- settlement read only the payment's method, so such a sale counted under
-- 카드 while a simple-pay line of a split sale counted under 간편결제. The
-- tenders of a payment now read the mark; the settlement, the tender
-- breakdown, the close's figures and the kept figures all count through them,
-- sales and refunds alike. What the counter sends and stores is unchanged.

-- The tenders of one payment: a mixed payment's lines, else the payment
-- itself, a marked card payment as simple pay. Kept without settings of its
-- own, so that the planner inlines it into the reports.
create or replace function pos_private.payment_tenders(p_method text, p_amount integer, p_card_info jsonb)
returns table (method text, amount integer)
language sql immutable as $$
  select case when p_method = 'card'
                   and coalesce(p_card_info #>> '{kicc_terminal,payment_method}', p_card_info ->> 'payment_method') = 'easy'
              then 'easy' else p_method end,
         p_amount
  where p_method <> 'mixed' or jsonb_typeof(p_card_info -> 'split_payments') is distinct from 'array'
  union all
  select s ->> 'method', (s ->> 'amount')::integer
  from jsonb_array_elements(case when p_method = 'mixed' and jsonb_typeof(p_card_info -> 'split_payments') = 'array'
                                 then p_card_info -> 'split_payments' else '[]'::jsonb end) s
  where jsonb_typeof(s) = 'object' and (s ->> 'amount') ~ '^[0-9]{1,9}$'
$$;

-- The figures kept so far counted such sales under 카드: every store's are
-- computed again when next asked for.
delete from pos_private.kept_date_figures;
