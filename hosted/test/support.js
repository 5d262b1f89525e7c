// Shared by the integration tests: the running stand-in (started by run.sh),
// the seed's fixed values, clients of the library, and a way into the
// database for setting up and checking rows.
import { createHmac } from 'node:crypto'
import { execFile, execFileSync } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { createClient } from '@supabase/supabase-js'

const stateDir = process.env.HOSTED_STATE_DIR
if (!stateDir) throw new Error('HOSTED_STATE_DIR is not set: run the tests through hosted/test/run.sh')
export const settings = JSON.parse(readFileSync(`${stateDir}/settings.json`, 'utf8'))

export const url = settings.public_url
export const publishableKey = settings.publishable_key

export const seed = {
  storeId: '5b1c0de0-0000-4000-8000-000000000001',
  storeName: '미렐룬드 커피 시범점',
  pairingCode: 'MIR-7Q4K2P',
  owner: { id: '5b1c0de0-0000-4000-8000-0000000000a1', pin: '1357' },
  manager: { id: '5b1c0de0-0000-4000-8000-0000000000a2', pin: '2468' },
  cashier: { id: '5b1c0de0-0000-4000-8000-0000000000a3', pin: '1234' },
}

// A client as the interface makes it: the store header on every request.
export function newClient({ storeId = seed.storeId, vsn } = {}) {
  return createClient(url, publishableKey, {
    auth: { persistSession: false, autoRefreshToken: false },
    global: { headers: storeId ? { 'X-Store-Id': storeId } : {} },
    realtime: vsn ? { vsn } : undefined,
  })
}

export async function signedInClient(options) {
  const client = newClient(options)
  const { data, error } = await client.auth.signInAnonymously()
  if (error) throw error
  return { client, session: data.session }
}

// Pairs a new device with the store of the code (the seed's by default): its
// order token, device id and store. The client's session is paired with the
// store through the device, as the interface pairs its session after pairing:
// only then does it read the store's rows and receive their changes, and its
// calls count as the store's rather than as an anonymous caller's (which run
// one at a time). With `bindSession: false` the session stays as it was and
// the token is bound to no device id yet.
export async function pairedDevice(client, code = seed.pairingCode, { bindSession = true } = {}) {
  const { data, error } = await client.rpc('verify_device_token', { p_token: code })
  if (error || !data.success) throw new Error(`pairing failed: ${JSON.stringify(error ?? data)}`)
  const device = { token: data.device_order_token, deviceId: crypto.randomUUID(), storeId: data.store_id }
  if (!bindSession) return device
  const bound = await client.rpc('pos_bind_session_store', {
    p_store_id: device.storeId, p_device_order_token: device.token, p_device_id: device.deviceId,
  })
  if (bound.error || !bound.data.success) throw new Error(`binding the session failed: ${JSON.stringify(bound.error ?? bound.data)}`)
  return device
}

// A signed-in client whose session is paired with the store of a new device.
export async function pairedClient({ code = seed.pairingCode, ...options } = {}) {
  const { client, session } = await signedInClient(options)
  const device = await pairedDevice(client, code)
  return { client, session, device }
}

// A second store with its own pairing code, for what one store must not see of another.
export function otherStore(id = '5b1c0de0-0000-4000-8000-0000000000b1') {
  const code = `MIR-B${id.slice(-5).toUpperCase()}`
  sql(`insert into stores (id, name, wifi_password) values ('${id}', '다른 매장', 'other-secret') on conflict do nothing;
       insert into device_pairing_codes (code_hash, store_id, max_uses, expires_at)
       values (pos_private.digest_hex('${code}'), '${id}', null, null) on conflict do nothing`)
  return { id, code }
}

export const psql = `${execFileSync('pg_config', ['--bindir'], { encoding: 'utf8' }).trim()}/psql`
// The superuser reaches the service's database by the socket, port and name
// of the service's own connection.
const database = Object.fromEntries(settings.database.split(/\s+/).map((pair) => pair.split('=')))
export const psqlConnection = ['-X', '-h', database.host, '-p', database.port, '-U', 'postgres', '-d', database.dbname]

const psqlArgs = (statement) => [...psqlConnection, '-v', 'ON_ERROR_STOP=1', '-At', '-F', '\t', '-c', statement]
const psqlOptions = { encoding: 'utf8', env: { ...process.env, PGOPTIONS: '-c client_min_messages=warning' } }
const rowsOf = (out) => out.split('\n').filter((line) => line !== '').map((line) => line.split('\t'))

// Runs SQL as the database superuser; answers the rows as arrays of texts.
export function sql(statement) {
  return rowsOf(execFileSync(psql, psqlArgs(statement), psqlOptions))
}

// The same without blocking the event loop meanwhile.
export function sqlAsync(statement) {
  return new Promise((resolve, reject) => {
    execFile(psql, psqlArgs(statement), psqlOptions, (error, out) => (error ? reject(error) : resolve(rowsOf(out))))
  })
}

// An access token signed with the service's secret, for claims the auth
// routes would never issue (an expired one).
export function signToken(claims) {
  const encode = (value) => Buffer.from(JSON.stringify(value)).toString('base64url')
  const input = `${encode({ alg: 'HS256', typ: 'JWT' })}.${encode(claims)}`
  const signature = createHmac('sha256', settings.jwt_secret).update(input).digest('base64url')
  return `${input}.${signature}`
}

export function waitFor(predicate, { timeoutMs = 5000, what = 'condition' } = {}) {
  return new Promise((resolve, reject) => {
    const started = Date.now()
    const tick = () => {
      const value = predicate()
      if (value) return resolve(value)
      if (Date.now() - started > timeoutMs) return reject(new Error(`timed out waiting for ${what}`))
      setTimeout(tick, 20)
    }
    tick()
  })
}
