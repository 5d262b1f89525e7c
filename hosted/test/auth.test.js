// Sessions through the client library: anonymous sign-in, refresh with
// rotation, the current user, sign-out, and the token errors that the
// interface's retry rule reads.
import { describe, expect, it } from 'vitest'
import { newClient, seed, signToken, signedInClient, sql, url } from './support.js'

const claimsOf = (token) => JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString())

describe('anonymous sessions', () => {
  it('signs in anonymously with an access token the database sees as authenticated', async () => {
    const client = newClient()
    const events = []
    client.auth.onAuthStateChange((event) => events.push(event))
    const { data, error } = await client.auth.signInAnonymously()
    expect(error).toBeNull()
    expect(data.session).toMatchObject({ token_type: 'bearer', expires_in: 3600, user: { is_anonymous: true } })
    expect(claimsOf(data.session.access_token)).toMatchObject({
      role: 'authenticated', aud: 'authenticated', sub: data.user.id, is_anonymous: true, iss: `${url}/auth/v1`,
    })
    expect(events).toContain('SIGNED_IN')
    const user = await client.auth.getUser()
    expect(user.data.user.id).toBe(data.user.id)
  })

  it('refreshes with rotation: the new token works, the old one only within a short grace', async () => {
    const { client, session } = await signedInClient()
    const events = []
    client.auth.onAuthStateChange((event) => events.push(event))
    const { data, error } = await client.auth.refreshSession()
    expect(error).toBeNull()
    expect(data.session.refresh_token).not.toBe(session.refresh_token)
    expect(data.session.user.id).toBe(session.user.id)
    expect(events).toContain('TOKEN_REFRESHED')
    expect(sql(`select count(*) from local_auth.refresh_tokens where token_hash = '${session.refresh_token}'`)[0][0]).toBe('0')

    const refresh = (token) => fetch(`${url}/auth/v1/token?grant_type=refresh_token`, {
      method: 'POST',
      headers: { apikey: client.supabaseKey, 'Content-Type': 'application/json' },
      body: JSON.stringify({ refresh_token: token }),
    })
    expect((await refresh(session.refresh_token)).status).toBe(200)
    sql("update local_auth.refresh_tokens set revoked_at = now() - interval '1 minute' where revoked_at is not null")
    const late = await refresh(session.refresh_token)
    expect([late.status, (await late.json()).error_code]).toEqual([400, 'refresh_token_already_used'])
    const afterTheft = await refresh(data.session.refresh_token)
    expect((await afterTheft.json()).error_code).toBe('refresh_token_not_found')
  })

  it('signs out: the refresh token and the session end', async () => {
    const { client, session } = await signedInClient()
    expect((await client.auth.signOut()).error).toBeNull()
    const again = await newClient().auth.refreshSession({ refresh_token: session.refresh_token })
    expect(again.error.code).toBe('refresh_token_not_found')
    const res = await fetch(`${url}/auth/v1/user`, {
      headers: { apikey: client.supabaseKey, Authorization: `Bearer ${session.access_token}` },
    })
    expect([res.status, (await res.json()).error_code]).toEqual([403, 'session_not_found'])
  })

  it('offers no sign-up with an e-mail address', async () => {
    const { error } = await newClient().auth.signUp({ email: 'someone@example.invalid', password: 'long-enough-1' })
    expect(error.code).toBe('email_provider_disabled')
  })
})

describe('token errors of the data routes', () => {
  const staffList = (token) => fetch(`${url}/rest/v1/rpc/get_store_staff_list`, {
    method: 'POST',
    headers: { apikey: newClient().supabaseKey, Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ p_store_id: seed.storeId, p_device_order_token: null }),
  })
  const now = Math.floor(Date.now() / 1000)
  const claims = { role: 'authenticated', aud: 'authenticated', sub: crypto.randomUUID(), iat: now - 7200 }

  it('answers an expired token with 401 PGRST303 "JWT expired"', async () => {
    const res = await staffList(signToken({ ...claims, exp: now - 60 }))
    const body = await res.json()
    expect([res.status, body.code]).toEqual([401, 'PGRST303'])
    expect(body.message.toUpperCase()).toContain('JWT')
    expect(body.message.toUpperCase()).toContain('EXPIRED')
  })

  it.each([
    ['a token signed with another secret', () => {
      const [head, body] = signToken({ ...claims, exp: now + 600 }).split('.')
      return `${head}.${body}.${Buffer.from('not the signature').toString('base64url')}`
    }],
    ['a token with a role it may not take', () => signToken({ ...claims, role: 'postgres', exp: now + 600 })],
    ['something that is not a token', () => 'not-a-token'],
  ])('answers %s with 401 PGRST301', async (_, token) => {
    const res = await staffList(token())
    expect([res.status, (await res.json()).code]).toEqual([401, 'PGRST301'])
  })
})

describe('administrator password sign-in', () => {
  const admin = { email: 'hq-admin@mirelund.test', password: 'mirelund-hq-demo' }
  const signIn = (body) => fetch(`${url}/auth/v1/token?grant_type=password`, {
    method: 'POST', redirect: 'error',
    headers: { apikey: newClient().supabaseKey, 'content-type': 'application/json' },
    body: JSON.stringify(body),
  })

  it('signs the seeded administrator in, and the local sign-out ends that session', async () => {
    const answer = await signIn({ ...admin, email: ' HQ-Admin@mirelund.test ' })
    expect(answer.status).toBe(200)
    const session = await answer.json()
    expect(session.user).toMatchObject({ id: '5b1c0de0-0000-4000-8000-0000000000e1', email: admin.email, is_anonymous: false })
    expect(claimsOf(session.access_token)).toMatchObject({ sub: session.user.id, email: admin.email, amr: [{ method: 'password' }] })

    const logout = await fetch(`${url}/auth/v1/logout?scope=local`, {
      method: 'POST', redirect: 'error',
      headers: { apikey: newClient().supabaseKey, 'content-type': 'application/json', authorization: `Bearer ${session.access_token}` },
    })
    expect(logout.status).toBe(204)
    expect(sql(`select ended_at is not null from local_auth.sessions where id = '${claimsOf(session.access_token).session_id}'`)).toEqual([['t']])
  })

  it.each([
    ['a wrong password', { ...admin, password: 'wrong' }, 'invalid_credentials'],
    ['an unknown e-mail', { ...admin, email: 'nobody@mirelund.test' }, 'invalid_credentials'],
    ['no password', { email: admin.email }, 'validation_failed'],
  ])('refuses %s', async (_name, body, code) => {
    const answer = await signIn(body)
    expect(answer.status).toBe(400)
    expect((await answer.json()).error_code).toBe(code)
  })

  it('never signs an anonymous user in by password', async () => {
    const { session } = await signedInClient()
    sql(`update local_auth.users set email = 'anon@mirelund.test', password_hash = extensions.crypt('x', extensions.gen_salt('bf')) where id = '${session.user.id}'`)
    expect((await signIn({ email: 'anon@mirelund.test', password: 'x' })).status).toBe(400)
  })
})
