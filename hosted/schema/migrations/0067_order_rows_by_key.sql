-- The past orders list pages by key as well as by offset: a window of more
-- than 20,000 orders is read whole by passing the last row of a page
-- (`p_after_created_at`, `p_after_id`; the list runs newest first) for the
-- next. A search by number looks at most 92 days back from the window's end
-- (or from now): without a bound one cashier's search over years of a busy
-- store's orders held a connection for every try.
drop function if exists public.pos_list_order_rows(uuid, text, text, text, uuid, timestamptz, timestamptz, text[], text[], text[], text, integer, integer);

create or replace function public.pos_list_order_rows(
  p_store_id uuid, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_start timestamptz default null,
  p_end timestamptz default null, p_statuses text[] default null, p_channels text[] default null,
  p_payment_methods text[] default null, p_search text default null, p_limit integer default 50,
  p_offset integer default 0, p_after_created_at timestamptz default null, p_after_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_search text := nullif(btrim(coalesce(p_search, '')), '');
  v_start timestamptz := p_start;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if v_search is not null then
    v_start := greatest(coalesce(v_start, '-infinity'), coalesce(p_end, now()) - interval '92 days');
  end if;
  return coalesce((
    select jsonb_agg(pos_private.order_with_details(o) order by o.created_at desc, o.id)
    from (select * from public.orders o
          where o.store_id = p_store_id
            and (v_start is null or o.created_at >= v_start)
            and (p_end is null or o.created_at < p_end)
            and (p_after_created_at is null or o.created_at < p_after_created_at
                 or (o.created_at = p_after_created_at and p_after_id is not null and o.id > p_after_id))
            and (p_statuses is null or o.status = any (p_statuses))
            and (p_channels is null or o.channel = any (p_channels))
            and (p_payment_methods is null or exists (
                  select 1 from public.order_payments p where p.order_id = o.id and p.method = any (p_payment_methods)))
            and (v_search is null or strpos(o.order_number, v_search) > 0
                 or strpos(coalesce(o.display_number, ''), v_search) > 0)
          order by o.created_at desc, o.id
          limit least(greatest(coalesce(p_limit, 50), 1), 250) offset least(greatest(coalesce(p_offset, 0), 0), 20000)) o), '[]'::jsonb);
end
$$;

revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
