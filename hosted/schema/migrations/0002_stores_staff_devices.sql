-- Stores, their staff with PINs, paired devices and operator sessions.

create table if not exists public.stores (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  address text,
  road_address text,
  detail_address text,
  phone text,
  biz_number text,
  owner_name text,
  wifi_ssid text,
  wifi_password text,
  pos_queue_channels text[] not null default array['app', 'kiosk', 'table', 'pos'],
  kiosk_pager_enabled boolean not null default false,
  accepts_app_orders boolean not null default true,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

-- PINs are kept only as bcrypt hashes; failed attempts lock the member out.
create table if not exists public.staff (
  id uuid primary key default gen_random_uuid(),
  store_id uuid not null references public.stores (id) on delete cascade,
  name text not null,
  role text not null check (role in ('owner', 'manager', 'cashier')),
  avatar text,
  permissions text[] not null default '{}',
  is_active boolean not null default true,
  pin_hash text not null,
  failed_pin_attempts integer not null default 0,
  locked_until timestamptz,
  created_at timestamptz not null default now()
);
create index if not exists staff_store_idx on public.staff (store_id);

-- Codes an administrator issues to pair a device; kept as digests.
create table if not exists public.device_pairing_codes (
  code_hash text primary key,
  store_id uuid not null references public.stores (id) on delete cascade,
  device_type text not null default 'pos',
  expires_at timestamptz,
  created_at timestamptz not null default now()
);

-- One row per pairing. The order token is kept as a digest; the device id is
-- bound on the token's first use.
create table if not exists public.store_devices (
  id uuid primary key default gen_random_uuid(),
  store_id uuid not null references public.stores (id) on delete cascade,
  device_type text not null default 'pos',
  device_id text,
  order_token_hash text unique,
  order_token_expires_at timestamptz,
  paired_at timestamptz not null default now(),
  revoked_at timestamptz,
  app_version text,
  system_report jsonb,
  system_reported_at timestamptz,
  lan_address text,
  lan_reported_at timestamptz,
  version_reported_at timestamptz
);
create index if not exists store_devices_device_idx on public.store_devices (device_id);

create table if not exists public.operator_sessions (
  token_hash text primary key,
  store_id uuid not null references public.stores (id) on delete cascade,
  staff_id uuid not null references public.staff (id) on delete cascade,
  device_row_id uuid not null references public.store_devices (id) on delete cascade,
  device_id text not null,
  expires_at timestamptz not null,
  revoked_at timestamptz,
  created_at timestamptz not null default now()
);

-- Only the store profile is readable by sessions; staff, devices, codes and
-- operator sessions are reached through procedures alone.
select pos_private.allow_session_reads('public.stores');
alter table public.staff enable row level security;
alter table public.device_pairing_codes enable row level security;
alter table public.store_devices enable row level security;
alter table public.operator_sessions enable row level security;

revoke all on public.staff, public.device_pairing_codes, public.store_devices, public.operator_sessions
  from anon, authenticated;
