-- The sales reports keep the figures of business dates whose window has
-- ended. A busy store's year of reports read every order, payment, refund
-- history and line of the year again on each call (seconds); most of those
-- dates no longer move. Each such date's figures (its settlement and channel
-- sales, its net sales, quantities and orders per Korea hour, its products)
-- are now kept once computed, by the same functions that compute them live,
-- and the reports add the kept dates to what they compute live for the rest
-- of their range.
--
-- Whatever moves a kept date's figures drops it: an order, order line or
-- payment written whose order lies in the date's window (a refund of an old
-- order, a late order after a close, a status change), a manual sale or a
-- prepaid charge of the window, a business day opened, closed or changed (the
-- windows of its date and every later date move), the prepaid switch-over.
-- The triggers only delete; a report fills the dates it lacks.
--
-- A report that computed a date must not keep it if a write it did not see
-- committed meanwhile (the write's delete found nothing to drop). Each write
-- records its transaction in `kept_figure_changes` under a shared lock of
-- the store; a report keeps what it computed only under the exclusive lock,
-- and only when no recorded write is missing from the snapshot it computed
-- in. A write that comes later waits for that lock, then its delete sees the
-- kept rows and drops them. (That takes writes at read committed, as every
-- procedure here runs: a write at repeatable read deletes with the snapshot
-- of its transaction's start.)

create table if not exists pos_private.kept_date_figures (
  store_id uuid not null references public.stores (id) on delete cascade,
  business_date date not null,
  window_start timestamptz not null,
  window_end timestamptz not null,
  -- As pos_get_daily_tender_channel_breakdown gives the date.
  settlement jsonb not null,
  channels jsonb not null,
  -- [{korea_start, net_sales, total_quantity, total_orders}] per Korea hour of the window.
  hours jsonb not null,
  -- [{menu_name, quantity, amount}] of the sold orders of the window.
  products jsonb not null,
  primary key (store_id, business_date)
);
create index if not exists kept_date_figures_end_idx on pos_private.kept_date_figures (store_id, window_end);

create table if not exists pos_private.kept_figure_changes (
  store_id uuid not null,
  xid xid8 not null default pg_current_xact_id(),
  changed_at timestamptz not null default now()
);
create index if not exists kept_figure_changes_idx on pos_private.kept_figure_changes (store_id, xid);

-- How often a store's change records were pruned: a report that began before
-- a prune cannot tell whether a pruned record was one it missed.
create table if not exists pos_private.kept_figure_prunes (
  store_id uuid primary key,
  prunes bigint not null
);

revoke all on pos_private.kept_date_figures, pos_private.kept_figure_changes, pos_private.kept_figure_prunes
  from public, anon, authenticated;

create or replace function pos_private.kept_figures_lock(p_store_id uuid)
returns bigint
language sql immutable set search_path = '' as $$
  select hashtextextended('kept_date_figures:' || p_store_id::text, 0);
$$;

create or replace function pos_private.prune_kept_figure_changes(p_store_id uuid)
returns void
language plpgsql security definer set search_path = '' as $$
begin
  delete from pos_private.kept_figure_changes c
  where c.store_id = p_store_id and c.changed_at < now() - interval '1 hour';
  if found then
    insert into pos_private.kept_figure_prunes as p (store_id, prunes) values (p_store_id, 1)
    on conflict (store_id) do update set prunes = p.prunes + 1;
  end if;
end
$$;

-- A write of the store touching figures of times p_from..p_to: recorded, and
-- the kept dates whose window holds such a time dropped.
create or replace function pos_private.drop_kept_figures(p_store_id uuid, p_from timestamptz, p_to timestamptz)
returns void
language plpgsql security definer set search_path = '' as $$
begin
  perform pg_advisory_xact_lock_shared(pos_private.kept_figures_lock(p_store_id));
  insert into pos_private.kept_figure_changes (store_id) values (p_store_id);
  delete from pos_private.kept_date_figures k
  where k.store_id = p_store_id and k.window_end > p_from and k.window_start <= p_to;
end
$$;

-- The same for a change of the business days of p_date: that date's window
-- and every later one may move, and the date's cash float is its own.
create or replace function pos_private.drop_kept_figures_from_date(p_store_id uuid, p_date date)
returns void
language plpgsql security definer set search_path = '' as $$
begin
  perform pg_advisory_xact_lock_shared(pos_private.kept_figures_lock(p_store_id));
  insert into pos_private.kept_figure_changes (store_id) values (p_store_id);
  delete from pos_private.kept_date_figures k where k.store_id = p_store_id and k.business_date >= p_date;
  perform pos_private.prune_kept_figure_changes(p_store_id);
end
$$;

-- Orders and manual sales count at their time: a row inserted or deleted, or
-- one whose counted columns (the trigger's arguments) changed.
create or replace function pos_private.timed_rows_drop_kept_figures()
returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_counted text[] := tg_argv;
begin
  if tg_op = 'INSERT' then
    perform pos_private.drop_kept_figures(store_id, min(created_at), max(created_at)) from new_rows group by store_id;
  elsif tg_op = 'DELETE' then
    perform pos_private.drop_kept_figures(store_id, min(created_at), max(created_at)) from old_rows group by store_id;
  else
    perform pos_private.drop_kept_figures(x.store_id, min(x.created_at), max(x.created_at))
    from old_rows o join new_rows n on n.id = o.id
    cross join lateral (values (o.store_id, o.created_at), (n.store_id, n.created_at)) x(store_id, created_at)
    where exists (select 1 from unnest(v_counted) c where to_jsonb(o) -> c is distinct from to_jsonb(n) -> c)
    group by x.store_id;
  end if;
  return null;
end
$$;

-- Order lines and payments count in their order's window.
create or replace function pos_private.order_rows_drop_kept_figures()
returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if tg_op = 'INSERT' then
    perform pos_private.drop_kept_figures(o.store_id, min(o.created_at), max(o.created_at))
    from (select distinct order_id from new_rows) x join public.orders o on o.id = x.order_id group by o.store_id;
  elsif tg_op = 'DELETE' then
    perform pos_private.drop_kept_figures(o.store_id, min(o.created_at), max(o.created_at))
    from (select distinct order_id from old_rows) x join public.orders o on o.id = x.order_id group by o.store_id;
  else
    perform pos_private.drop_kept_figures(o.store_id, min(o.created_at), max(o.created_at))
    from (select order_id from old_rows union select order_id from new_rows) x
    join public.orders o on o.id = x.order_id group by o.store_id;
  end if;
  return null;
end
$$;

-- Prepaid charges and their cancellations count at their time; a cancellation
-- counts with its charge's method and amount, so a charge changed or removed
-- moves every window from its time on.
create or replace function pos_private.prepaid_drop_kept_figures()
returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if tg_op = 'INSERT' then
    perform pos_private.drop_kept_figures(store_id, min(created_at), max(created_at))
    from new_rows where kind in ('charge', 'refund') group by store_id;
  elsif tg_op = 'DELETE' then
    perform pos_private.drop_kept_figures(store_id, min(created_at), 'infinity')
    from old_rows where kind in ('charge', 'refund') group by store_id;
  else
    perform pos_private.drop_kept_figures(store_id, min(created_at), 'infinity')
    from (select store_id, created_at, kind from old_rows union all select store_id, created_at, kind from new_rows) x
    where kind in ('charge', 'refund') group by store_id;
  end if;
  return null;
end
$$;

create or replace function pos_private.business_days_drop_kept_figures()
returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if tg_op in ('UPDATE', 'DELETE') then
    perform pos_private.drop_kept_figures_from_date(old.store_id, old.business_date);
  end if;
  if tg_op in ('UPDATE', 'INSERT') then
    perform pos_private.drop_kept_figures_from_date(new.store_id, new.business_date);
  end if;
  return null;
end
$$;

-- The prepaid switch-over, or a table emptied, moves every store's figures.
create or replace function pos_private.drop_all_kept_figures()
returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.drop_kept_figures(s.id, '-infinity', 'infinity') from public.stores s;
  return null;
end
$$;

-- Statement triggers with the rows of the statement: a bulk write drops once.
do $$
declare
  r record;
begin
  for r in select * from (values
      ('orders', 'timed_rows_drop_kept_figures', '''store_id'', ''created_at'', ''status'', ''channel'', ''subtotal'', ''discount'', ''total'''),
      ('manual_sales', 'timed_rows_drop_kept_figures', '''store_id'', ''created_at'', ''amount'', ''method'', ''voided_at'''),
      ('order_items', 'order_rows_drop_kept_figures', ''),
      ('order_payments', 'order_rows_drop_kept_figures', ''),
      ('store_prepaid_transactions', 'prepaid_drop_kept_figures', '')) t(tab, fn, args) loop
    execute format('drop trigger if exists %1$s_kept_figures_insert on public.%1$I', r.tab);
    execute format('drop trigger if exists %1$s_kept_figures_update on public.%1$I', r.tab);
    execute format('drop trigger if exists %1$s_kept_figures_delete on public.%1$I', r.tab);
    execute format('create trigger %1$s_kept_figures_insert after insert on public.%1$I referencing new table as new_rows '
                   'for each statement execute function pos_private.%2$I(%3$s)', r.tab, r.fn, r.args);
    execute format('create trigger %1$s_kept_figures_update after update on public.%1$I referencing old table as old_rows '
                   'new table as new_rows for each statement execute function pos_private.%2$I(%3$s)', r.tab, r.fn, r.args);
    execute format('create trigger %1$s_kept_figures_delete after delete on public.%1$I referencing old table as old_rows '
                   'for each statement execute function pos_private.%2$I(%3$s)', r.tab, r.fn, r.args);
  end loop;
end
$$;

-- A heartbeat moves no figure: only the columns the windows and floats read.
drop trigger if exists business_days_kept_figures on public.business_days;
drop trigger if exists business_days_kept_figures_update on public.business_days;
create trigger business_days_kept_figures after insert or delete on public.business_days
  for each row execute function pos_private.business_days_drop_kept_figures();
create trigger business_days_kept_figures_update after update on public.business_days
  for each row when ((old.store_id, old.business_date, old.closed_at, old.open_cash, old.close_cash)
                     is distinct from (new.store_id, new.business_date, new.closed_at, new.open_cash, new.close_cash))
  execute function pos_private.business_days_drop_kept_figures();

drop trigger if exists prepaid_settings_kept_figures on pos_private.prepaid_settings;
create trigger prepaid_settings_kept_figures after insert or update or delete or truncate on pos_private.prepaid_settings
  for each statement execute function pos_private.drop_all_kept_figures();

do $$
declare
  t text;
begin
  foreach t in array array['orders', 'order_items', 'order_payments', 'manual_sales', 'store_prepaid_transactions',
                           'business_days'] loop
    execute format('drop trigger if exists %1$s_kept_figures_truncate on public.%1$I', t);
    execute format('create trigger %1$s_kept_figures_truncate after truncate on public.%1$I '
                   'for each statement execute function pos_private.drop_all_kept_figures()', t);
  end loop;
end
$$;

-- Rows written with the replication role (a bulk load, a replica applying
-- changes) move figures as well.
do $$
declare
  r record;
begin
  for r in select t.tgname, t.tgrelid::regclass as tab from pg_trigger t
           where t.tgname like '%kept_figures%' and not t.tgisinternal loop
    execute format('alter table %s enable always trigger %I', r.tab, r.tgname);
  end loop;
end
$$;

-- The settlement of each Korea hour or date of each window [p_starts[i],
-- p_ends[i]) (sorted, apart), with its window's number and the start of the
-- period in Korea time. A report over one window is the case of one.
create or replace function pos_private.window_period_settlements(p_store_id uuid, p_starts timestamptz[],
                                                                 p_ends timestamptz[], p_step interval)
returns table (window_no integer, korea_start timestamp, settlement jsonb, channels jsonb)
language sql stable security definer set search_path = '' as $$
  with p as materialized (
    select (row_number() over (order by k.period_start))::integer as i, w.n::integer as n, k.*
    from unnest(p_starts, p_ends) with ordinality w(s, e, n)
    cross join lateral pos_private.korea_periods(w.s, w.e, p_step) k
    where k.period_start < k.period_end
  )
  select p.n, p.korea_start, s.settlement, s.channels
  from p join pos_private.window_settlements(p_store_id,
    (select array_agg(period_start order by i) from p), (select array_agg(period_end order by i) from p)) s
    on s.window_no = p.i;
$$;

-- The products of the sold orders of each window (sorted, apart): quantity
-- and amount per menu name, less the lines that partial refunds name.
create or replace function pos_private.window_products(p_store_id uuid, p_starts timestamptz[], p_ends timestamptz[])
returns table (window_no integer, menu_name text, quantity bigint, amount bigint)
language sql stable security definer set search_path = '' as $$
  with sold as materialized (
    select o.n, o.id
    from (select width_bucket(o.created_at, p_starts) as n, o.id, o.created_at from public.orders o
          where o.store_id = p_store_id and o.created_at >= p_starts[1]
            and o.created_at < (select max(e) from unnest(p_ends) e)
            and o.status not in ('cancelled', 'refunded')) o
    where o.created_at < p_ends[o.n]
  ), lines as (
    select s.n, i.menu_name as name, i.quantity::bigint as quantity, i.total_price::bigint as amount
    from sold s join public.order_items i on i.order_id = s.id
    union all
    select s.n, l.menu_name, -l.quantity, -l.amount
    from sold s join public.order_payments p on p.order_id = s.id
    cross join lateral pos_private.payment_refunded_lines(p.kicc_raw_response) l
  )
  select n, name, sum(quantity)::bigint, sum(amount)::bigint from lines group by n, name;
$$;

-- The cash floats of a window: those of the business days whose date lies in
-- it, as the settlement of one window counts them.
create or replace function pos_private.window_floats(p_store_id uuid, p_start timestamptz, p_end timestamptz,
                                                     out open_cash bigint, out close_cash bigint)
language sql stable security definer set search_path = '' as $$
  select coalesce(sum(d.open_cash), 0)::bigint, coalesce(sum(d.close_cash), 0)::bigint
  from public.business_days d
  where d.store_id = p_store_id
    and d.business_date >= (p_start at time zone 'Asia/Seoul')::date
    and d.business_date <= ((p_end - interval '1 microsecond') at time zone 'Asia/Seoul')::date;
$$;

-- The settlement of windows next to each other: the sums of their figures
-- (the cash floats left out: they are those of the whole's own dates).
create or replace function pos_private.sum_settlements(p_settlements jsonb[])
returns jsonb
language sql immutable set search_path = '' as $$
  select jsonb_object_agg(x.key, x.total)
  from (select e.key, sum(e.value::numeric) as total
        from unnest(p_settlements) s cross join lateral jsonb_each(s) e
        where e.key not in ('open_cash', 'close_cash', 'expected_cash')
        group by e.key) x;
$$;

-- Those sums with the whole's cash floats, and the cash expected in the drawer.
create or replace function pos_private.with_floats(p_sums jsonb, p_open_cash bigint, p_close_cash bigint)
returns jsonb
language sql immutable set search_path = '' as $$
  select p_sums || jsonb_build_object(
    'open_cash', p_open_cash, 'close_cash', p_close_cash,
    'expected_cash', p_open_cash + (p_sums ->> 'cash_sales')::bigint + (p_sums ->> 'prepaid_topup_cash')::bigint);
$$;

-- The figures to keep of business dates p_dates (consecutive, in order), from
-- one pass over the Korea hours of their windows: each date's settlement and
-- channel sales are the sums of its hours' (with the date's own floats, as
-- the day rows give them), its hours kept as they are.
create or replace function pos_private.compute_date_figures(p_store_id uuid, p_dates date[])
returns setof pos_private.kept_date_figures
language sql stable security definer set search_path = '' as $$
  with d as materialized (
    select (row_number() over (order by w.business_date))::integer as n, w.*
    from pos_private.business_date_windows(p_store_id, p_dates[1], p_dates[cardinality(p_dates)]) w
    where w.business_date = any (p_dates)
  ), windows as (
    select array_agg(window_start order by n) as s, array_agg(window_end order by n) as e from d
  ), hours as materialized (
    select x.* from windows, pos_private.window_period_settlements(p_store_id, windows.s, windows.e, interval '1 hour') x
  ), products as (
    select x.window_no, jsonb_agg(jsonb_build_object('menu_name', x.menu_name, 'quantity', x.quantity, 'amount', x.amount)
                                  order by x.menu_name) as list
    from windows, pos_private.window_products(p_store_id, windows.s, windows.e) x
    group by x.window_no
  ), zero as (
    -- The figures of an empty window: every figure, at zero (a date whose
    -- window is empty has no hours).
    select w.settlement from pos_private.window_settlements(p_store_id, array[now()], array[now()]) w
  )
  select p_store_id, d.business_date, d.window_start, d.window_end,
    pos_private.with_floats(
      pos_private.sum_settlements(array(select z.settlement from zero z
                                        union all select h.settlement from hours h where h.window_no = d.n)),
      f.open_cash, f.close_cash),
    (select coalesce(jsonb_agg(jsonb_build_object('channel', c.channel, 'order_count', c.orders, 'total_sales', c.sales)
                               order by c.sales desc, c.channel), '[]'::jsonb)
     from (select l ->> 'channel' as channel, sum((l ->> 'order_count')::bigint) as orders,
                  sum((l ->> 'total_sales')::numeric) as sales
           from hours h cross join lateral jsonb_array_elements(h.channels) l
           where h.window_no = d.n
           group by 1) c),
    (select coalesce(jsonb_agg(jsonb_build_object('korea_start', h.korea_start,
               'net_sales', h.settlement -> 'net_sales', 'total_quantity', h.settlement -> 'total_quantity',
               'total_orders', h.settlement -> 'total_orders') order by h.korea_start), '[]'::jsonb)
     from hours h where h.window_no = d.n),
    coalesce(p.list, '[]'::jsonb)
  from d
  cross join lateral pos_private.window_floats(p_store_id, d.business_date::timestamp at time zone 'Asia/Seoul',
                                               (d.business_date + 1)::timestamp at time zone 'Asia/Seoul') f
  left join products p on p.window_no = d.n
  order by d.business_date;
$$;

-- What a report read of the kept figures: the rows of its dates (kept and
-- computed now), those computed now, and what decides whether they may be kept.
create type pos_private.date_figures_read as (
  rows pos_private.kept_date_figures[],
  fresh pos_private.kept_date_figures[],
  snapshot pg_snapshot,
  prunes bigint
);

-- The figures of the business dates p_from..p_to whose window has ended: the
-- kept ones, and the missing ones computed now (as many as a second allows,
-- 16 consecutive dates at a time; a report computes the rest live, and the
-- next call goes on). In a read-only transaction nothing can be kept: none
-- (the report computes its whole range live).
create or replace function pos_private.read_date_figures(p_store_id uuid, p_from date, p_to date)
returns pos_private.date_figures_read
language plpgsql security definer set search_path = '' as $$
declare
  v pos_private.date_figures_read;
  v_began timestamptz := clock_timestamp();
  v_run date[];
begin
  v.rows := '{}';
  v.fresh := '{}';
  if current_setting('transaction_read_only') = 'on' then
    return v;
  end if;
  select pg_current_snapshot(), (select x.prunes from pos_private.kept_figure_prunes x where x.store_id = p_store_id)
    into v.snapshot, v.prunes;
  select coalesce(array_agg(k order by k.business_date), '{}') into v.rows
  from pos_private.kept_date_figures k
  where k.store_id = p_store_id and k.business_date between p_from and p_to;
  for v_run in
    -- The missing dates in runs of consecutive dates, 16 at most.
    select array_agg(m.business_date order by m.business_date)
    from (select w.business_date,
                 w.business_date - (row_number() over (order by w.business_date))::integer as run
          from pos_private.business_date_windows(p_store_id, p_from, p_to) w
          where w.window_end <= now()
            and not exists (select 1 from unnest(v.rows) k where k.business_date = w.business_date)) m
    group by m.run, (m.business_date - m.run) / 16
    order by min(m.business_date)
  loop
    exit when clock_timestamp() - v_began > interval '1 second';
    v.fresh := v.fresh || array(select f from pos_private.compute_date_figures(p_store_id, v_run) f);
  end loop;
  v.rows := v.rows || v.fresh;
  return v;
end
$$;

-- Keeps the figures a report computed, unless a write it did not see
-- committed since (or the store's change records were pruned meanwhile).
create or replace function pos_private.keep_date_figures(p_store_id uuid, p_read pos_private.date_figures_read)
returns void
language plpgsql security definer set search_path = '' as $$
begin
  if coalesce(cardinality(p_read.fresh), 0) = 0 then
    return;
  end if;
  perform pg_advisory_xact_lock(pos_private.kept_figures_lock(p_store_id));
  if (select x.prunes from pos_private.kept_figure_prunes x where x.store_id = p_store_id) is distinct from p_read.prunes
     or exists (select 1 from pos_private.kept_figure_changes c
                where c.store_id = p_store_id and c.xid >= pg_snapshot_xmin(p_read.snapshot)
                  and not pg_visible_in_snapshot(c.xid, p_read.snapshot)) then
    return;
  end if;
  insert into pos_private.kept_date_figures select * from unnest(p_read.fresh) on conflict do nothing;
  perform pos_private.prune_kept_figure_changes(p_store_id);
end
$$;

-- The parts of [p_start, p_end) that no date of p_rows covers whole.
create or replace function pos_private.uncovered_parts(p_rows pos_private.kept_date_figures[],
                                                       p_start timestamptz, p_end timestamptz)
returns table (part_start timestamptz, part_end timestamptz)
language sql immutable set search_path = '' as $$
  with k as (
    select k.window_start as s, k.window_end as e from unnest(p_rows) k
    where k.window_start >= p_start and k.window_end <= p_end and k.window_start < k.window_end
  )
  select g.s, g.e from (
    select coalesce(lag(k.e) over (order by k.s), p_start) as s, k.s as e from k
    union all
    select coalesce(max(k.e), p_start), p_end from k
  ) g
  where g.s < g.e
  order by g.s;
$$;

-- The dates of p_rows whose window lies whole in [p_start, p_end).
create or replace function pos_private.covered_dates(p_rows pos_private.kept_date_figures[],
                                                     p_start timestamptz, p_end timestamptz)
returns setof pos_private.kept_date_figures
language sql immutable set search_path = '' as $$
  select k.* from unnest(p_rows) k
  where k.window_start >= p_start and k.window_end <= p_end and k.window_start < k.window_end;
$$;

-- The kept figures a report over [p_start, p_end) may use: those of the
-- business dates from the day before its first Korea date to its last.
create or replace function pos_private.read_window_figures(p_store_id uuid, p_start timestamptz, p_end timestamptz)
returns pos_private.date_figures_read
language sql security definer set search_path = '' as $$
  select pos_private.read_date_figures(p_store_id, (p_start at time zone 'Asia/Seoul')::date - 1,
                                       ((p_end - interval '1 microsecond') at time zone 'Asia/Seoul')::date);
$$;

-- The settlement of one window from the kept dates inside it and the rest
-- computed live: the sums add up, the floats are the window's own.
create or replace function pos_private.kept_window_settlement(p_store_id uuid, p_start timestamptz, p_end timestamptz)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v pos_private.date_figures_read := pos_private.read_window_figures(p_store_id, p_start, p_end);
  v_settlement jsonb;
begin
  with parts as materialized (
    select array_agg(part_start order by part_start) as s, array_agg(part_end order by part_start) as e
    from pos_private.uncovered_parts(v.rows, p_start, p_end)
  )
  select pos_private.with_floats(pos_private.sum_settlements(array(
           select k.settlement from pos_private.covered_dates(v.rows, p_start, p_end) k
           union all
           select w.settlement from parts, pos_private.window_settlements(p_store_id, parts.s, parts.e) w
           where parts.s is not null)), f.open_cash, f.close_cash)
  into v_settlement
  from pos_private.window_floats(p_store_id, p_start, p_end) f;
  perform pos_private.keep_date_figures(p_store_id, v);
  return v_settlement;
end
$$;

-- The reports, each as it was with the kept figures in place of its one pass
-- over the whole range.

create or replace function public.get_store_settlement(
  p_store_id uuid, p_start timestamptz, p_end timestamptz, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_report_reader(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if p_start is null or p_end is null or p_end <= p_start or p_end - p_start > interval '400 days' then
    raise exception 'INVALID_SETTLEMENT_WINDOW' using errcode = '22023';
  end if;
  return jsonb_build_array(pos_private.kept_window_settlement(p_store_id, p_start, p_end));
end
$$;

create or replace function public.get_period_sales_aggregate(
  p_store_id uuid, p_start timestamptz, p_end timestamptz, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_s jsonb;
begin
  perform pos_private.require_report_reader(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  perform pos_private.require_report_window(p_start, p_end);
  v_s := pos_private.kept_window_settlement(p_store_id, p_start, p_end);
  return jsonb_build_array(jsonb_build_object(
    'total_sales', v_s -> 'net_sales', 'total_orders', v_s -> 'total_orders',
    'cash_sales', v_s -> 'cash_sales', 'card_sales', v_s -> 'card_sales', 'easy_sales', v_s -> 'easy_sales',
    'refund_amount', v_s -> 'refund_total', 'refund_count', v_s -> 'refund_count',
    'cancel_amount', v_s -> 'cancel_amount', 'cancel_count', v_s -> 'cancel_count'));
end
$$;

create or replace function public.pos_get_daily_tender_channel_breakdown(
  p_store_id uuid, p_from date, p_to date, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v pos_private.date_figures_read;
  v_first date;
  v_last date;
  v_result jsonb;
begin
  perform pos_private.require_settlement_reader(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id, p_from, p_to);
  if p_from is null or p_to is null or p_to < p_from or p_to - p_from > 400 then
    raise exception 'INVALID_SETTLEMENT_WINDOW' using errcode = '22023';
  end if;
  v := pos_private.read_date_figures(p_store_id, p_from, p_to);
  -- The dates without kept figures, computed live as one range.
  select min(g::date), max(g::date) into v_first, v_last
  from generate_series(p_from::timestamp, p_to::timestamp, interval '1 day') g
  where not exists (select 1 from unnest(v.rows) k where k.business_date = g::date);
  select jsonb_agg(jsonb_build_object('sale_date', to_char(s.business_date, 'YYYY-MM-DD'),
                                      'settlement', s.settlement, 'channels', s.channels,
                                      -- The time the date's figures cover: no start while an earlier
                                      -- date's day is still open, no end while its own day is.
                                      'window_start', case when s.window_start < 'infinity' then s.window_start end,
                                      'window_end', case when s.window_end < 'infinity' then s.window_end end)
                   order by s.business_date)
  into v_result
  from (select k.business_date, k.settlement, k.channels, k.window_start, k.window_end from unnest(v.rows) k
        where k.business_date between p_from and p_to
        union all
        select l.business_date, l.settlement, l.channels, l.window_start, l.window_end
        from pos_private.business_date_settlements(p_store_id, v_first, v_last) l
        where v_first is not null and not exists (select 1 from unnest(v.rows) k where k.business_date = l.business_date)) s;
  perform pos_private.keep_date_figures(p_store_id, v);
  return v_result;
end
$$;

-- Net sales, quantities and orders per Korea hour or date of [p_start,
-- p_end): the kept dates' hours and the rest computed live.
create or replace function pos_private.kept_period_figures(p_store_id uuid, p_start timestamptz, p_end timestamptz,
                                                           p_step interval)
returns table (korea_start timestamp, net_sales bigint, total_quantity bigint, total_orders bigint)
language plpgsql security definer set search_path = '' as $$
declare
  v pos_private.date_figures_read := pos_private.read_window_figures(p_store_id, p_start, p_end);
begin
  return query
  with parts as materialized (
    select array_agg(part_start order by part_start) as s, array_agg(part_end order by part_start) as e
    from pos_private.uncovered_parts(v.rows, p_start, p_end)
  )
  select (h ->> 'korea_start')::timestamp, (h ->> 'net_sales')::bigint, (h ->> 'total_quantity')::bigint,
         (h ->> 'total_orders')::bigint
  from pos_private.covered_dates(v.rows, p_start, p_end) k cross join lateral jsonb_array_elements(k.hours) h
  union all
  select w.korea_start, (w.settlement ->> 'net_sales')::bigint, (w.settlement ->> 'total_quantity')::bigint,
         (w.settlement ->> 'total_orders')::bigint
  from parts, pos_private.window_period_settlements(p_store_id, parts.s, parts.e, p_step) w
  where parts.s is not null;
  perform pos_private.keep_date_figures(p_store_id, v);
end
$$;

create or replace function public.get_hourly_sales_summary(
  p_store_id uuid, p_start timestamptz, p_end timestamptz, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_report_reader(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  perform pos_private.require_report_window(p_start, p_end);
  return coalesce((
    select jsonb_agg(jsonb_build_object('sale_hour', h, 'net_sales_amount', sales, 'total_quantity', quantity, 'order_count', orders)
                     order by h)
    from (select extract(hour from korea_start)::integer as h, sum(net_sales) as sales,
                 sum(total_quantity) as quantity, sum(total_orders) as orders
          from pos_private.kept_period_figures(p_store_id, p_start, p_end, interval '1 hour')
          group by 1) x
    where orders > 0 or sales <> 0), '[]'::jsonb);
end
$$;

create or replace function public.get_daily_sales_series(
  p_store_id uuid, p_start timestamptz, p_end timestamptz, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_report_reader(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  perform pos_private.require_report_window(p_start, p_end);
  return coalesce((
    select jsonb_agg(jsonb_build_object('sale_date', to_char(d, 'YYYY-MM-DD'), 'net_sales_amount', sales, 'order_count', orders)
                     order by d)
    from (select korea_start::date as d, sum(net_sales) as sales, sum(total_orders) as orders
          from pos_private.kept_period_figures(p_store_id, p_start, p_end, interval '1 day')
          group by 1) x
    where orders > 0 or sales <> 0), '[]'::jsonb);
end
$$;

create or replace function public.get_top_products(
  p_store_id uuid, p_start timestamptz, p_end timestamptz, p_limit integer default 10, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v pos_private.date_figures_read;
  v_result jsonb;
begin
  perform pos_private.require_report_reader(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  perform pos_private.require_report_window(p_start, p_end);
  v := pos_private.read_window_figures(p_store_id, p_start, p_end);
  with parts as materialized (
    select array_agg(part_start order by part_start) as s, array_agg(part_end order by part_start) as e
    from pos_private.uncovered_parts(v.rows, p_start, p_end)
  ), lines as (
    select l ->> 'menu_name' as name, (l ->> 'quantity')::bigint as quantity, (l ->> 'amount')::bigint as amount
    from pos_private.covered_dates(v.rows, p_start, p_end) k cross join lateral jsonb_array_elements(k.products) l
    union all
    select w.menu_name, w.quantity, w.amount
    from parts, pos_private.window_products(p_store_id, parts.s, parts.e) w
    where parts.s is not null
  )
  select coalesce(jsonb_agg(jsonb_build_object('menu_name', name, 'total_quantity', quantity, 'total_amount', amount)
                            order by amount desc, name), '[]'::jsonb)
  into v_result
  from (select name, sum(quantity) as quantity, sum(amount) as amount from lines
        group by name having sum(quantity) > 0
        order by amount desc, name
        limit least(greatest(coalesce(p_limit, 10), 1), 1000)) x;
  perform pos_private.keep_date_figures(p_store_id, v);
  return v_result;
end
$$;

-- Replaced by window_period_settlements.
drop function if exists pos_private.period_settlements(uuid, timestamptz, timestamptz, interval);

revoke all on all functions in schema pos_private from public, anon, authenticated;
grant execute on all functions in schema pos_private to service_role;
grant execute on function pos_private.session_store() to authenticated;
revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
