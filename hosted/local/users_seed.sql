-- The stand-in's head office administrator, who approves a device's Naver Pay
-- connect checkpoint enrollment: e-mail hq-admin@mirelund.test, password
-- "mirelund-hq-demo" (a fictional demo account, like the staff PINs of the
-- seed). Only its bcrypt hash is stored.
insert into local_auth.users (id, is_anonymous, email, password_hash)
values ('5b1c0de0-0000-4000-8000-0000000000e1', false, 'hq-admin@mirelund.test',
        extensions.crypt('mirelund-hq-demo', extensions.gen_salt('bf')))
on conflict (id) do nothing;
