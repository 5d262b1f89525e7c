-- Demo data for local development and tests: one fictional store with a
-- pairing code, three staff members and a small menu. Not for a hosted project.
--   pairing code  MIR-7Q4K2P
--   PINs          owner 1357, manager 2468, cashier 1234

insert into public.stores (id, name, road_address, detail_address, phone, biz_number, owner_name, wifi_ssid,
                           wifi_password, kiosk_pager_enabled)
values ('5b1c0de0-0000-4000-8000-000000000001', '미렐룬드 커피 시범점', '서울특별시 마포구 와우산로 12', '1층',
        '02-3141-5926', '123-45-67890', '김도윤', 'Mirelund-Guest', 'latte-art-2024', true);

insert into public.device_pairing_codes (code_hash, store_id, device_type)
values (pos_private.digest_hex('MIR-7Q4K2P'), '5b1c0de0-0000-4000-8000-000000000001', 'pos');

insert into public.staff (id, store_id, name, role, avatar, pin_hash) values
  ('5b1c0de0-0000-4000-8000-0000000000a1', '5b1c0de0-0000-4000-8000-000000000001', '김도윤', 'owner', '🧑‍💼',
   extensions.crypt('1357', extensions.gen_salt('bf'))),
  ('5b1c0de0-0000-4000-8000-0000000000a2', '5b1c0de0-0000-4000-8000-000000000001', '이서연', 'manager', '👩',
   extensions.crypt('2468', extensions.gen_salt('bf'))),
  ('5b1c0de0-0000-4000-8000-0000000000a3', '5b1c0de0-0000-4000-8000-000000000001', '박지호', 'cashier', null,
   extensions.crypt('1234', extensions.gen_salt('bf')));

insert into public.menu_categories (id, name, name_en, sort_order, is_drink) values
  ('coffee', '커피', 'Coffee', 1, true),
  ('tea', '티', 'Tea', 2, true),
  ('dessert', '디저트', 'Dessert', 3, false);

insert into public.option_groups (id, name, type, required, sort_order, choices) values
  ('temperature', '온도', 'single', true, 1,
   '[{"id":"hot","name":"HOT","price":0},{"id":"ice","name":"ICE","price":0}]'),
  ('size', '사이즈', 'single', true, 2,
   '[{"id":"regular","name":"R","price":0},{"id":"large","name":"L","price":800}]'),
  ('shot', '샷 추가', 'multiple', false, 3, '[{"id":"extra-shot","name":"샷 추가","price":500}]');

-- Each menu's option snapshot carries its groups whole (name, whether one
-- must be chosen, the choices and their prices): the counter sells from the
-- snapshot, and a group without its choices could not be offered. Coffee
-- sizes come in a group per temperature, the one the chosen temperature shows.
insert into public.menus (id, category_id, name, name_en, price, options, is_popular, sort_order, temperature_setting,
                          created_at) values
  ('americano', 'coffee', '아메리카노', 'Americano', 3000,
   '[{"id":"temperature","name":"온도","type":"single","required":true,"choices":[{"id":"hot","name":"HOT","price":0},{"id":"ice","name":"ICE","price":0}]},
     {"id":"size-hot","name":"사이즈-Hot","type":"single","required":true,"choices":[{"id":"regular","name":"R","price":0},{"id":"large","name":"L","price":800}]},
     {"id":"size-ice","name":"사이즈-Ice","type":"single","required":true,"choices":[{"id":"regular","name":"R","price":0},{"id":"large","name":"L","price":800}]},
     {"id":"shot","name":"샷 추가","type":"multiple","required":false,"choices":[{"id":"extra-shot","name":"샷 추가","price":500}]}]', true, 1, 'both', now() - interval '60 days'),
  ('cafe-latte', 'coffee', '카페라떼', 'Cafe Latte', 3500,
   '[{"id":"temperature","name":"온도","type":"single","required":true,"choices":[{"id":"hot","name":"HOT","price":0},{"id":"ice","name":"ICE","price":0}]},
     {"id":"size-hot","name":"사이즈-Hot","type":"single","required":true,"choices":[{"id":"regular","name":"R","price":0},{"id":"large","name":"L","price":800}]},
     {"id":"size-ice","name":"사이즈-Ice","type":"single","required":true,"choices":[{"id":"regular","name":"R","price":0},{"id":"large","name":"L","price":800}]},
     {"id":"shot","name":"샷 추가","type":"multiple","required":false,"choices":[{"id":"extra-shot","name":"샷 추가","price":500}]}]', false, 2, 'both', now() - interval '60 days'),
  ('vanilla-latte', 'coffee', '바닐라라떼', 'Vanilla Latte', 4000,
   '[{"id":"temperature","name":"온도","type":"single","required":true,"choices":[{"id":"hot","name":"HOT","price":0},{"id":"ice","name":"ICE","price":0}]},
     {"id":"size-hot","name":"사이즈-Hot","type":"single","required":true,"choices":[{"id":"regular","name":"R","price":0},{"id":"large","name":"L","price":800}]},
     {"id":"size-ice","name":"사이즈-Ice","type":"single","required":true,"choices":[{"id":"regular","name":"R","price":0},{"id":"large","name":"L","price":800}]}]', false, 3, 'both', now() - interval '2 days'),
  ('chamomile', 'tea', '캐모마일', 'Chamomile', 3800, '[{"id":"temperature","name":"온도","type":"single","required":true,"choices":[{"id":"hot","name":"HOT","price":0}]}]', false, 1, 'hot',
   now() - interval '30 days'),
  ('butter-cookie', 'dessert', '버터쿠키', 'Butter Cookie', 2500, '[]', false, 1, null, now() - interval '30 days');

insert into public.menu_category_mappings (menu_id, category_id) values ('vanilla-latte', 'dessert');

insert into public.store_menu_prices (store_id, menu_id, sale_price, exposed_choices) values
  ('5b1c0de0-0000-4000-8000-000000000001', 'americano', 2800, null),
  ('5b1c0de0-0000-4000-8000-000000000001', 'cafe-latte', 3300, '{"shot":[]}'),
  ('5b1c0de0-0000-4000-8000-000000000001', 'chamomile', 3800, null);

insert into public.store_menu_status (store_id, menu_id, is_sold_out, stock_quantity, sales_status, is_slow) values
  ('5b1c0de0-0000-4000-8000-000000000001', 'cafe-latte', false, 0, 'on_sale', false),
  ('5b1c0de0-0000-4000-8000-000000000001', 'chamomile', false, null, 'on_sale', true);

insert into public.store_option_choice_prices (store_id, option_group_id, choice_id, price) values
  ('5b1c0de0-0000-4000-8000-000000000001', 'size', 'large', 700);

-- The coffee sizes, one group per temperature, are master groups of their own,
-- so that the store's L price reaches every menu that offers them.
insert into public.option_groups (id, name, type, required, sort_order, choices) values
  ('size-hot', '사이즈-Hot', 'single', true, 2,
   '[{"id":"regular","name":"R","price":0},{"id":"large","name":"L","price":800}]'),
  ('size-ice', '사이즈-Ice', 'single', true, 2,
   '[{"id":"regular","name":"R","price":0},{"id":"large","name":"L","price":800}]');
insert into public.store_option_choice_prices (store_id, option_group_id, choice_id, price) values
  ('5b1c0de0-0000-4000-8000-000000000001', 'size-hot', 'large', 700),
  ('5b1c0de0-0000-4000-8000-000000000001', 'size-ice', 'large', 700);

insert into public.store_menu_takeout_prices (store_id, menu_id, takeout_price) values
  ('5b1c0de0-0000-4000-8000-000000000001', 'americano', 2500);

insert into public.display_banners (id, channel, title, media_url, media_type, position, placement) values
  ('login-welcome', 'pos_media', '어서 오세요', 'https://example.invalid/banners/welcome.jpg', 'image', 1, null),
  ('dual-season', 'dual_pos', '계절 음료', 'https://example.invalid/banners/season.mp4', 'video', 1, null);

-- The demo code stays usable for every device the tests and a developer pair
-- (issued codes expire in a week and pair five devices).
update public.device_pairing_codes set expires_at = null, max_uses = 100000
where code_hash = pos_private.digest_hex('MIR-7Q4K2P');

-- A prepaid customer of the demo store with the charge that made the balance.
insert into public.store_prepaid_accounts (store_id, user_id, customer_name, customer_phone, balance) values
  ('5b1c0de0-0000-4000-8000-000000000001', '5b1c0de0-0000-4000-8000-0000000000c1', '정하늘', '010-0000-1111', 50000);
insert into public.store_prepaid_transactions (store_id, user_id, kind, amount, balance_after, reason) values
  ('5b1c0de0-0000-4000-8000-000000000001', '5b1c0de0-0000-4000-8000-0000000000c1', 'charge', 50000, 50000, '시범 충전');

-- The counter's menu: menus whose option snapshots carry their groups and
-- choices, a takeout price, and menus the POS must not sell or must show
-- sold out.
insert into public.menus (id, category_id, name, name_en, price, options, sort_order, temperature_setting, size_category,
                          created_at) values
  ('hazelnut-latte', 'coffee', '헤이즐넛라떼', 'Hazelnut Latte', 4300,
   '[{"id":"temperature","name":"온도","required":true,"choices":[{"id":"hot","name":"HOT","price":0},{"id":"ice","name":"ICE","price":0}]},
     {"id":"size-hot","name":"사이즈-Hot","required":true,"choices":[{"id":"regular","name":"R","price":0},{"id":"large","name":"L","price":500}]},
     {"id":"size-ice","name":"사이즈-Ice","required":true,"choices":[{"id":"regular","name":"R","price":0},{"id":"large","name":"L","price":700}]},
     {"id":"shot","name":"샷 추가","type":"multiple","choices":[{"id":"extra-shot","name":"샷 추가","price":500}]}]',
   4, 'both', 'coffee', now() - interval '20 days'),
  ('yuzu-ade', 'tea', '유자에이드', 'Yuzu Ade', 4800,
   '[{"id":"temperature","name":"온도","required":true,"choices":[{"id":"ice","name":"ICE","price":0}]},
     {"id":"size","name":"사이즈","required":true,"choices":[{"id":"regular","name":"R","price":0},{"id":"large","name":"L","price":800}]},
     {"id":"sweetness","name":"당도","choices":[{"id":"normal","name":"보통","price":0},{"id":"less","name":"덜 달게","price":0}]}]',
   2, 'iced_only', 'non_coffee', now() - interval '20 days'),
  ('croissant', 'dessert', '크루아상', 'Croissant', 3200, '[]', 2, null, null, now() - interval '20 days'),
  ('tiramisu', 'dessert', '티라미수', 'Tiramisu', 5500, '[]', 3, null, null, now() - interval '20 days'),
  ('winter-special', 'coffee', '윈터 스페셜', 'Winter Special', 5200, '[]', 5, null, null, now() - interval '20 days'),
  ('kiosk-bundle', 'dessert', '키오스크 세트', 'Kiosk Set', 7000, '[]', 4, null, null, now() - interval '20 days');

insert into public.store_menu_status (store_id, menu_id, is_sold_out, stock_quantity, sales_status, is_slow,
                                      channel_exposure) values
  ('5b1c0de0-0000-4000-8000-000000000001', 'tiramisu', true, null, 'on_sale', false, null),
  ('5b1c0de0-0000-4000-8000-000000000001', 'winter-special', false, null, 'hidden', false, null),
  ('5b1c0de0-0000-4000-8000-000000000001', 'kiosk-bundle', false, null, 'on_sale', false, array['kiosk', 'app']);

insert into public.store_menu_takeout_prices (store_id, menu_id, takeout_price) values
  ('5b1c0de0-0000-4000-8000-000000000001', 'croissant', 3000);

-- Discounts at the counter: members, coupons of each kind (usable, used,
-- expired, of another store), stamp reward coupons, the voucher product
-- map, a wallet group and two B2B groups.
insert into pos_private.members (user_id, name, phone) values
  ('5b1c0de0-0000-4000-8000-0000000000c1', '정하늘', '01000001111'),
  ('5b1c0de0-0000-4000-8000-0000000000c2', '한지우', '01055551111'),
  ('5b1c0de0-0000-4000-8000-0000000000c3', '오민준', '01022223333'),
  ('5b1c0de0-0000-4000-8000-0000000000c4', '윤서아', '01044445555');
insert into pos_private.member_stamps (store_id, user_id, stamp_count, stamp_target) values
  ('5b1c0de0-0000-4000-8000-000000000001', '5b1c0de0-0000-4000-8000-0000000000c1', 4, 10),
  ('5b1c0de0-0000-4000-8000-000000000001', '5b1c0de0-0000-4000-8000-0000000000c2', 7, 10);

insert into pos_private.coupon_offers (id, kind, title, description, discount_type, discount_value, max_discount,
                                       min_order_amount, eligible_menu_ids, store_ids, is_stamp_reward, is_active,
                                       starts_at, ends_at) values
  ('5b1c0de0-0000-4000-8000-0000000c0001', 'printed', '오픈 기념 1,000원 할인', '', 'fixed', 1000, null, 3000, null, null, false, true, null, null),
  ('5b1c0de0-0000-4000-8000-0000000c0002', 'printed', '커피 20% 할인', '', 'percent', 20, 2000, 0,
   array['americano', 'cafe-latte', 'vanilla-latte', 'hazelnut-latte'], array['5b1c0de0-0000-4000-8000-000000000001'::uuid], false, true, null, null),
  ('5b1c0de0-0000-4000-8000-0000000c0003', 'printed', '타 매장 전용 할인', '', 'fixed', 1500, null, 0, null,
   array['5b1c0de0-0000-4000-8000-0000000000b2'::uuid], false, true, null, null),
  ('5b1c0de0-0000-4000-8000-0000000c0004', 'barcode', '2025 가을 캠페인', '', 'fixed', 500, null, 0, null, null, false, true, null, null),
  ('5b1c0de0-0000-4000-8000-0000000c0005', 'user', '회원 2,000원 쿠폰', '', 'fixed', 2000, null, 0, null, null, false, true, null, null),
  ('5b1c0de0-0000-4000-8000-0000000c0006', 'user', '무료 음료 쿠폰', '스탬프 10개 보상', 'free_item', 0, null, 0, null,
   array['5b1c0de0-0000-4000-8000-000000000001'::uuid], true, true, null, null),
  ('5b1c0de0-0000-4000-8000-0000000c0007', 'user', '스탬프 1,500원 할인', '', 'fixed', 1500, null, 0, null,
   array['5b1c0de0-0000-4000-8000-000000000001'::uuid], true, true, null, null),
  ('5b1c0de0-0000-4000-8000-0000000c0008', 'user', '타 매장 스탬프 쿠폰', '', 'fixed', 1000, null, 0, null,
   array['5b1c0de0-0000-4000-8000-0000000000b2'::uuid], true, true, null, null);

insert into pos_private.coupon_codes (id, code, offer_id, user_id, status, expires_at) values
  ('5b1c0de0-0000-4000-8000-0000000cc001', 'PRT1000OFF', '5b1c0de0-0000-4000-8000-0000000c0001', null, 'issued', now() + interval '60 days'),
  ('5b1c0de0-0000-4000-8000-0000000cc002', 'PRTCOFFEE20', '5b1c0de0-0000-4000-8000-0000000c0002', null, 'issued', now() + interval '60 days'),
  ('5b1c0de0-0000-4000-8000-0000000cc003', 'PRTUSED0001', '5b1c0de0-0000-4000-8000-0000000c0001', null, 'redeemed', now() + interval '60 days'),
  ('5b1c0de0-0000-4000-8000-0000000cc004', 'PRTEXPIRED1', '5b1c0de0-0000-4000-8000-0000000c0001', null, 'issued', now() - interval '1 day'),
  ('5b1c0de0-0000-4000-8000-0000000cc005', 'PRTOTHER001', '5b1c0de0-0000-4000-8000-0000000c0003', null, 'issued', now() + interval '60 days'),
  ('5b1c0de0-0000-4000-8000-0000000cc006', '880012345678', '5b1c0de0-0000-4000-8000-0000000c0004', null, 'issued', null),
  ('5b1c0de0-0000-4000-8000-0000000cc007', '880012345679', '5b1c0de0-0000-4000-8000-0000000c0004', null, 'redeemed', null),
  ('5b1c0de0-0000-4000-8000-0000000cc008', 'MEMB2000A7Q4K2P9', '5b1c0de0-0000-4000-8000-0000000c0005',
   '5b1c0de0-0000-4000-8000-0000000000c1', 'issued', now() + interval '30 days'),
  ('5b1c0de0-0000-4000-8000-0000000cc009', 'MEMB2000EXPIRED1', '5b1c0de0-0000-4000-8000-0000000c0005',
   '5b1c0de0-0000-4000-8000-0000000000c1', 'issued', now() - interval '2 days'),
  ('5b1c0de0-0000-4000-8000-0000000cc010', 'STFREE000001', '5b1c0de0-0000-4000-8000-0000000c0006',
   '5b1c0de0-0000-4000-8000-0000000000c1', 'issued', now() + interval '20 days'),
  ('5b1c0de0-0000-4000-8000-0000000cc011', 'STFIX1500001', '5b1c0de0-0000-4000-8000-0000000c0007',
   '5b1c0de0-0000-4000-8000-0000000000c1', 'issued', now() + interval '5 days'),
  ('5b1c0de0-0000-4000-8000-0000000cc012', 'STUSED000001', '5b1c0de0-0000-4000-8000-0000000c0006',
   '5b1c0de0-0000-4000-8000-0000000000c1', 'redeemed', now() + interval '20 days'),
  ('5b1c0de0-0000-4000-8000-0000000cc013', 'STEXPD000001', '5b1c0de0-0000-4000-8000-0000000c0006',
   '5b1c0de0-0000-4000-8000-0000000000c1', 'issued', now() - interval '1 day'),
  ('5b1c0de0-0000-4000-8000-0000000cc014', 'STOTHR000001', '5b1c0de0-0000-4000-8000-0000000c0008',
   '5b1c0de0-0000-4000-8000-0000000000c1', 'issued', now() + interval '20 days'),
  ('5b1c0de0-0000-4000-8000-0000000cc015', 'STFREE000002', '5b1c0de0-0000-4000-8000-0000000c0006',
   '5b1c0de0-0000-4000-8000-0000000000c2', 'issued', now() + interval '20 days');

insert into pos_private.stamp_checkout_policies (store_id, eligible_menu_ids) values
  ('5b1c0de0-0000-4000-8000-000000000001', array['americano', 'cafe-latte', 'vanilla-latte', 'hazelnut-latte', 'yuzu-ade']);

insert into public.inumber_products (product_code, menu_id) values
  ('AMERICANO-R', 'americano'),
  ('LATTE-R', 'cafe-latte');

insert into public.discount_groups (id, name, discount_type, discount_value, daily_limit, auth_method, icon_emoji,
                                    description, eligible_menu_ids, store_scope, display_order) values
  ('5b1c0de0-0000-4000-8000-0000000d0001', '미렐룬드 오피스', 'daily_wallet', 5000, null, 'number', '💼',
   null, null, array['5b1c0de0-0000-4000-8000-000000000001'::uuid], 1),
  ('5b1c0de0-0000-4000-8000-0000000d0002', '한빛상사', 'percent', 10, null, 'number', '🏢', null, null, null, 2),
  ('5b1c0de0-0000-4000-8000-0000000d0003', '솔뫼IT 파트너스', 'amount', 1000, 3000, 'barcode', '💻', null, null, null, 3);
insert into pos_private.wallet_members (group_id, user_id) values
  ('5b1c0de0-0000-4000-8000-0000000d0001', '5b1c0de0-0000-4000-8000-0000000000c3'),
  ('5b1c0de0-0000-4000-8000-0000000d0001', '5b1c0de0-0000-4000-8000-0000000000c4');
insert into pos_private.b2b_codes (group_id, code, is_active) values
  ('5b1c0de0-0000-4000-8000-0000000d0002', '20240001', true),
  ('5b1c0de0-0000-4000-8000-0000000d0002', '20190007', false),
  ('5b1c0de0-0000-4000-8000-0000000d0003', 'SOLM0001', true);

-- Two orders of the demo store from the customers' app and a kiosk: the app
-- order accepted and being made, the kiosk order ready for its pager 12.
insert into public.orders (id, store_id, order_number, display_number, status, channel, pickup_type, table_number,
                           estimated_time, customer_name, customer_phone, order_language, subtotal, total, payment_method)
values
  ('5b1c0de0-0000-4000-8000-0000000000d1', '5b1c0de0-0000-4000-8000-000000000001', 'A-001', 'A-001', 'accepted', 'app',
   'takeout', null, 10, '정하늘', '010-0000-1111', 'ko', 9000, 9000, 'card'),
  ('5b1c0de0-0000-4000-8000-0000000000d2', '5b1c0de0-0000-4000-8000-000000000001', 'K-001', 'K-001', 'ready', 'kiosk',
   'store', '12', null, null, null, 'en', 4500, 4500, 'card');
insert into public.order_items (order_id, store_id, line_no, menu_name, quantity, unit_price, total_price, selected_options)
values
  ('5b1c0de0-0000-4000-8000-0000000000d1', '5b1c0de0-0000-4000-8000-000000000001', 1, '카페라떼', 2, 4500, 9000,
   '[{"name": "ICE"}, {"choice_name": "샷 추가"}]'),
  ('5b1c0de0-0000-4000-8000-0000000000d2', '5b1c0de0-0000-4000-8000-000000000001', 1, '아메리카노', 1, 4500, 4500,
   '[{"name": "HOT"}]');
insert into public.order_payments (order_id, store_id, method, amount, card_info)
values
  ('5b1c0de0-0000-4000-8000-0000000000d1', '5b1c0de0-0000-4000-8000-000000000001', 'card', 9000,
   '{"card_name": "시범카드", "approval_no": "30001234", "last4": "1111"}'),
  ('5b1c0de0-0000-4000-8000-0000000000d2', '5b1c0de0-0000-4000-8000-000000000001', 'card', 4500, null);

-- The stamp history of the demo store's members.
insert into pos_private.stamp_transactions (store_id, user_id, type, count, reason, created_at) values
  ('5b1c0de0-0000-4000-8000-000000000001', '5b1c0de0-0000-4000-8000-0000000000c1', 'earn', 2, null, now() - interval '3 days'),
  ('5b1c0de0-0000-4000-8000-000000000001', '5b1c0de0-0000-4000-8000-0000000000c1', 'earn', 2, null, now() - interval '2 days'),
  ('5b1c0de0-0000-4000-8000-000000000001', '5b1c0de0-0000-4000-8000-0000000000c2', 'earn', 5, null, now() - interval '2 days'),
  ('5b1c0de0-0000-4000-8000-000000000001', '5b1c0de0-0000-4000-8000-0000000000c2', 'manual_add', 3, '적립 누락 보정', now() - interval '1 day'),
  ('5b1c0de0-0000-4000-8000-000000000001', '5b1c0de0-0000-4000-8000-0000000000c2', 'manual_deduct', -1, '중복 적립 취소', now() - interval '1 day');

-- Finished orders of three days ago for the past orders and the sales
-- reports: one completed by card with its receipt snapshot, one refunded in
-- cash with its refund in the payment's history; and a manual bank transfer
-- recorded by the owner on the same day.
insert into public.orders (id, store_id, order_number, display_number, status, channel, pickup_type, subtotal, total,
                           payment_method, refund_status, created_at, updated_at, receipt_snapshot)
values
  ('5b1c0de0-0000-4000-8000-00000000e901', '5b1c0de0-0000-4000-8000-000000000001', 'P-901', 'P-901', 'completed', 'pos',
   'takeout', 9000, 9000, 'card', null, now() - interval '3 days', now() - interval '3 days',
   jsonb_build_object('version', 2, 'order_id', '5b1c0de0-0000-4000-8000-00000000e901', 'order_number', 'P-901',
     'display_number', 'P-901', 'captured_at', now() - interval '3 days',
     'pricing', jsonb_build_object('version', 1, 'subtotal', 9000, 'discount', 0, 'total', 9000,
       'items', jsonb_build_array(jsonb_build_object('name', '카페라떼', 'qty', 2, 'unitPrice', 4500, 'options', 'ICE'))),
     'payments', jsonb_build_array(jsonb_build_object('id', 'seed-pay-901', 'method', 'card', 'amount', 9000,
       'status', 'approved', 'paid_at', now() - interval '3 days',
       'card_info', jsonb_build_object('approval_no', '30009011', 'card_name', '시범카드', 'last4', '1111'))))),
  ('5b1c0de0-0000-4000-8000-00000000e902', '5b1c0de0-0000-4000-8000-000000000001', 'P-902', 'P-902', 'refunded', 'pos',
   'store', 4500, 4500, 'cash', 'full', now() - interval '3 days', now() - interval '3 days', null);
insert into public.order_items (order_id, store_id, line_no, menu_name, quantity, unit_price, total_price)
values
  ('5b1c0de0-0000-4000-8000-00000000e901', '5b1c0de0-0000-4000-8000-000000000001', 1, '카페라떼', 2, 4500, 9000),
  ('5b1c0de0-0000-4000-8000-00000000e902', '5b1c0de0-0000-4000-8000-000000000001', 1, '아메리카노', 1, 4500, 4500);
insert into public.order_payments (order_id, store_id, method, amount, card_info, paid_at, kicc_raw_response)
values
  ('5b1c0de0-0000-4000-8000-00000000e901', '5b1c0de0-0000-4000-8000-000000000001', 'card', 9000,
   '{"card_name": "시범카드", "approval_no": "30009011", "last4": "1111"}', now() - interval '3 days', null),
  ('5b1c0de0-0000-4000-8000-00000000e902', '5b1c0de0-0000-4000-8000-000000000001', 'cash', 4500, null,
   now() - interval '3 days',
   jsonb_build_object('cancel_history', jsonb_build_array(jsonb_build_object('cancelled_at', now() - interval '3 days' + interval '10 minutes',
     'requested_amount', 4500, 'remain_amount', 0, 'revise_type_code', '40', 'refund_reason', 'quality'))));
insert into public.manual_sales (store_id, amount, method, memo, staff_id, created_at)
values ('5b1c0de0-0000-4000-8000-000000000001', 20000, 'transfer', '시범 단체 주문 계좌이체',
        '5b1c0de0-0000-4000-8000-0000000000a1', now() - interval '3 days');
-- Customers of the counter: a member with an app barcode, and two prepaid
-- customers known by customer number (a company with a memo and a balance
-- charged in cash and by card, and one still without a balance).
insert into pos_private.members (user_id, name, phone, barcode) values
  ('5b1c0de0-0000-4000-8000-0000000000c5', '서도현', '01066667777', 'MIR0000000017');
insert into pos_private.member_stamps (store_id, user_id, stamp_count, stamp_target) values
  ('5b1c0de0-0000-4000-8000-000000000001', '5b1c0de0-0000-4000-8000-0000000000c5', 8, 10);
insert into public.store_prepaid_accounts (store_id, user_id, customer_name, customer_phone, balance, customer_number, customer_memo) values
  ('5b1c0de0-0000-4000-8000-000000000001', '5b1c0de0-0000-4000-8000-0000000000e1', '한결물산', null, 80000, '7001',
   '총무팀 이지원 대리 확인 후 사용'),
  ('5b1c0de0-0000-4000-8000-000000000001', '5b1c0de0-0000-4000-8000-0000000000e2', '새봄 스터디', null, 0, '20240815', '');
insert into public.store_prepaid_transactions (store_id, user_id, kind, amount, balance_after, reason, payment_method,
                                               approval_no, counts_as_sales, created_at) values
  ('5b1c0de0-0000-4000-8000-000000000001', '5b1c0de0-0000-4000-8000-0000000000e1', 'charge', 50000, 50000, null, 'cash',
   null, true, now() - interval '3 days'),
  ('5b1c0de0-0000-4000-8000-000000000001', '5b1c0de0-0000-4000-8000-0000000000e1', 'charge', 30000, 80000, null, 'card',
   '71000001', true, now() - interval '2 days');
-- A member one stamp short of her reward: one coffee at the counter completes
-- her card and issues the store's stamp reward coupon.
insert into pos_private.members (user_id, name, phone) values
  ('5b1c0de0-0000-4000-8000-0000000000c6', '강예린', '01077778888');
insert into pos_private.member_stamps (store_id, user_id, stamp_count, stamp_target) values
  ('5b1c0de0-0000-4000-8000-000000000001', '5b1c0de0-0000-4000-8000-0000000000c6', 9, 10);
