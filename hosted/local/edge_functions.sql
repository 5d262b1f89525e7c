-- The edge functions of the stand-in, called by the service as
-- edge_functions.invoke(name, body) with the caller's claims and headers in
-- the request settings. Each answers {status, body}.
create schema if not exists edge_functions;
grant usage on schema edge_functions to service_role;

create or replace function edge_functions.invoke(p_name text, p_body jsonb) returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  return jsonb_build_object('status', 404, 'body',
    jsonb_build_object('code', 'NOT_FOUND', 'message', 'Requested function was not found'));
end
$$;
revoke all on function edge_functions.invoke(text, jsonb) from public;
grant execute on function edge_functions.invoke(text, jsonb) to service_role;
