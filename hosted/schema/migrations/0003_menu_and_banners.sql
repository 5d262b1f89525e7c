-- The head-office menu, each store's prices, statuses and ordering, and the
-- display banners. Read directly by the interface; written by procedures.

create table if not exists public.menu_categories (
  id text primary key,
  name text not null,
  name_en text,
  name_zh text,
  name_ja text,
  icon text,
  color text,
  sort_order integer not null default 0,
  is_drink boolean not null default true,
  channel text,
  is_active boolean not null default true,
  is_hidden boolean
);

create table if not exists public.menus (
  id text primary key,
  store_id uuid references public.stores (id) on delete cascade,
  category_id text constraint menus_category_id_fkey references public.menu_categories (id),
  name text not null,
  name_en text,
  name_zh text,
  name_ja text,
  description text,
  description_en text,
  description_zh text,
  description_ja text,
  price integer not null default 0,
  price_b integer,
  price_b35 integer,
  price_c integer,
  image text,
  image_hot text,
  image_iced text,
  options jsonb not null default '[]',
  nutrition_info jsonb,
  is_popular boolean not null default false,
  is_new boolean not null default false,
  sort_order integer not null default 0,
  temperature_setting text,
  size_category text,
  use_bean_option boolean not null default false,
  use_milk_option boolean not null default false,
  created_at timestamptz not null default now()
);

create table if not exists public.menu_category_mappings (
  menu_id text not null references public.menus (id) on delete cascade,
  category_id text not null references public.menu_categories (id) on delete cascade,
  primary key (menu_id, category_id)
);

create table if not exists public.option_groups (
  id text primary key,
  name text not null,
  name_en text,
  name_zh text,
  name_ja text,
  type text not null default 'single',
  required boolean not null default false,
  sort_order integer not null default 0,
  choices jsonb not null default '[]'
);

create table if not exists public.store_menu_status (
  store_id uuid not null references public.stores (id) on delete cascade,
  menu_id text not null references public.menus (id) on delete cascade,
  is_sold_out boolean not null default false,
  stock_quantity integer,
  sales_status text not null default 'on_sale',
  channel_exposure text[],
  is_slow boolean not null default false,
  prep_minutes integer,
  allow_dine_in boolean,
  allow_takeout boolean,
  is_popular_override boolean,
  is_new_override boolean,
  updated_at timestamptz not null default now(),
  primary key (store_id, menu_id)
);

create table if not exists public.store_menu_prices (
  store_id uuid not null references public.stores (id) on delete cascade,
  menu_id text not null references public.menus (id) on delete cascade,
  sale_price integer,
  exposed_choices jsonb,
  primary key (store_id, menu_id)
);

create table if not exists public.store_option_choice_prices (
  store_id uuid not null references public.stores (id) on delete cascade,
  option_group_id text not null references public.option_groups (id) on delete cascade,
  choice_id text not null,
  price integer not null,
  primary key (store_id, option_group_id, choice_id)
);

create table if not exists public.store_option_choice_status (
  store_id uuid not null references public.stores (id) on delete cascade,
  option_group_id text references public.option_groups (id) on delete cascade,
  group_key text not null,
  choice_id text not null,
  is_sold_out boolean not null default false,
  stock_quantity integer,
  updated_at timestamptz not null default now(),
  primary key (store_id, group_key, choice_id)
);

create table if not exists public.store_menu_category_orders (
  store_id uuid not null references public.stores (id) on delete cascade,
  channel text not null,
  category_id text not null references public.menu_categories (id) on delete cascade,
  menu_id text not null references public.menus (id) on delete cascade,
  sort_order integer not null default 0,
  updated_at timestamptz not null default now(),
  updated_by text,
  primary key (store_id, channel, category_id, menu_id)
);

create table if not exists public.store_menu_takeout_prices (
  store_id uuid not null references public.stores (id) on delete cascade,
  menu_id text not null references public.menus (id) on delete cascade,
  takeout_price integer not null,
  primary key (store_id, menu_id)
);

create table if not exists public.display_banners (
  id text primary key,
  channel text not null,
  status text not null default 'active',
  title text,
  description text,
  media_url text,
  media_type text,
  image_url text,
  video_url text,
  link_url text,
  link_type text,
  position integer,
  start_date text,
  end_date text,
  starts_at timestamptz,
  ends_at timestamptz,
  store_id uuid references public.stores (id) on delete cascade,
  target_stores uuid[],
  placement text,
  image_fit text
);

-- Every signed-in session reads these; the store filter is the reader's own.
select pos_private.allow_session_reads(t::regclass)
from unnest(array['public.menu_categories', 'public.menus', 'public.menu_category_mappings', 'public.option_groups',
  'public.store_menu_status', 'public.store_menu_prices', 'public.store_option_choice_prices',
  'public.store_option_choice_status', 'public.store_menu_category_orders', 'public.store_menu_takeout_prices',
  'public.display_banners']) t;
