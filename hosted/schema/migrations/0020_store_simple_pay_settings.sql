-- The store's simple-pay settings that the payment dialog reads: Naver Pay
-- connect (switched on, with the merchant and terminal ids the terminal
-- sends along) and whether WeChat Pay is offered at the counter. The store
-- row is read only by the store's own sessions (see the stores policies).
alter table public.stores add column if not exists naverpay_connect_enabled boolean not null default false;
alter table public.stores add column if not exists naverpay_connect_merchant_id text;
alter table public.stores add column if not exists naverpay_connect_terminal_id text;
alter table public.stores add column if not exists wechat_pay_enabled boolean not null default false;

-- Identifiers are short codes; anything longer is a mistake, not an id.
alter table public.stores drop constraint if exists stores_naverpay_connect_ids_bounded;
alter table public.stores add constraint stores_naverpay_connect_ids_bounded check (
  coalesce(length(naverpay_connect_merchant_id), 0) <= 64 and coalesce(length(naverpay_connect_terminal_id), 0) <= 64
);
