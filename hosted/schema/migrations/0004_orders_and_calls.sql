-- Orders and staff calls, as far as the order queue and the staff call
-- holder read them, and the tables whose changes reach realtime subscribers.

create table if not exists public.orders (
  id uuid primary key default gen_random_uuid(),
  store_id uuid not null references public.stores (id) on delete cascade,
  order_number text not null,
  client_order_id uuid unique,
  status text not null default 'pending',
  channel text not null default 'pos',
  pickup_type text not null default 'store',
  table_number text,
  estimated_time integer,
  requested_pickup_minutes integer,
  customer_request text,
  customer_name text,
  customer_phone text,
  order_language text,
  total integer not null default 0,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index if not exists orders_store_created_idx on public.orders (store_id, created_at desc);

create table if not exists public.staff_calls (
  id uuid primary key default gen_random_uuid(),
  store_id uuid not null references public.stores (id) on delete cascade,
  status text not null default 'pending' check (status in ('pending', 'acknowledged')),
  table_number text,
  message text,
  acknowledged_at timestamptz,
  created_at timestamptz not null default now()
);
create index if not exists staff_calls_store_status_idx on public.staff_calls (store_id, status);

select pos_private.allow_session_reads('public.orders');
select pos_private.allow_session_reads('public.staff_calls');

-- Subscribers compare old and new rows of these tables.
alter table public.orders replica identity full;
alter table public.staff_calls replica identity full;
alter table public.stores replica identity full;

-- Changes of these tables reach realtime subscribers.
select pos_private.publish_changes(t::regclass)
from unnest(array['public.orders', 'public.stores', 'public.staff_calls', 'public.menus', 'public.store_menu_status',
  'public.store_option_choice_status', 'public.store_menu_prices', 'public.store_option_choice_prices',
  'public.store_menu_category_orders']) t;
