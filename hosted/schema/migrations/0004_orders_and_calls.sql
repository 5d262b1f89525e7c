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

do $$
declare
  v_table text;
begin
  foreach v_table in array array['orders', 'staff_calls']
  loop
    execute format('alter table public.%I enable row level security', v_table);
    execute format('grant select on public.%I to authenticated, service_role', v_table);
    execute format('drop policy if exists %I on public.%I', v_table || '_read', v_table);
    execute format('create policy %I on public.%I for select to authenticated using (true)', v_table || '_read', v_table);
  end loop;
end
$$;

-- Subscribers compare old and new rows of these tables.
alter table public.orders replica identity full;
alter table public.staff_calls replica identity full;
alter table public.stores replica identity full;

-- Changes of these tables are published to realtime subscribers.
do $$
declare
  v_table text;
begin
  if not exists (select 1 from pg_publication where pubname = 'supabase_realtime') then
    create publication supabase_realtime;
  end if;
  foreach v_table in array array['orders', 'stores', 'staff_calls', 'menus', 'store_menu_status',
    'store_option_choice_status', 'store_menu_prices', 'store_option_choice_prices', 'store_menu_category_orders']
  loop
    if not exists (select 1 from pg_publication_tables
                   where pubname = 'supabase_realtime' and schemaname = 'public' and tablename = v_table) then
      execute format('alter publication supabase_realtime add table public.%I', v_table);
    end if;
  end loop;
end
$$;
