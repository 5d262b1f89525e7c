// What one session may hold of realtime, and how long its pairing check
// holds: sockets per session and channels per socket are capped a margin
// above what the interface opens (two windows of two channels); a channel's
// pairing check is kept for its token's lifetime and made again when the
// token is renewed; and what ends a pairing (a device revoked) closes the
// session's channels of the store at once, without waiting for a heartbeat.
import { afterEach, describe, expect, it } from 'vitest'
import { realtimeSocket } from './attackers.js'
import { pairedClient, seed, signToken, sql, waitFor } from './support.js'

const opened = []
afterEach(async () => {
  for (const socket of opened.splice(0)) socket.socket.destroy()
})

async function socketOf(session) {
  const socket = await realtimeSocket({ token: session.access_token })
  opened.push(socket)
  return socket
}

const closedTopics = (socket) => socket.messages.filter((m) => m.event === 'phx_close').map((m) => m.topic)

describe('a session\'s share of realtime', () => {
  it('joins at most 8 sockets of one session and 10 channels of one socket', async () => {
    const { session } = await pairedClient()
    const topic = `store:${seed.storeId}:bus`
    const sockets = []
    for (let i = 0; i < 9; i += 1) sockets.push(await socketOf(session))
    const joins = []
    for (const socket of sockets) joins.push(await socket.join(topic))
    expect(joins.slice(0, 8).map((j) => j.status)).toEqual(Array(8).fill('ok'))
    expect(joins[8]).toMatchObject({ status: 'error', response: { reason: 'Too many sockets of this session: at most 8' } })

    const channels = []
    for (let i = 0; i < 10; i += 1) channels.push(await sockets[0].join(`store:${seed.storeId}:topic-${i}`))
    expect(channels.filter((j) => j.status === 'ok')).toHaveLength(9) // beside the bus
    expect(channels[9]).toMatchObject({ status: 'error', response: { reason: 'Too many channels on this socket: at most 10' } })
  })
})

describe('a channel\'s pairing check', () => {
  const topic = `store:${seed.storeId}:bus`

  it('holds for its token\'s lifetime without asking again at heartbeats, and is made again when the token is renewed', async () => {
    const { session, device } = await pairedClient()
    const socket = await socketOf(session)
    expect((await socket.join(topic)).status).toBe('ok')
    // Revoked behind the service's back: the database announces nothing.
    sql(`set session_replication_role = replica;
         update store_devices set revoked_at = now() where device_id = '${device.deviceId}'`)
    for (let i = 0; i < 3; i += 1) expect(await socket.reply(socket.push('phoenix', 'heartbeat', {}))).toEqual({ status: 'ok', response: {} })
    expect(closedTopics(socket)).toEqual([])
    const claims = JSON.parse(Buffer.from(session.access_token.split('.')[1], 'base64url').toString())
    socket.push(topic, 'access_token', { access_token: signToken({ ...claims, exp: claims.exp + 60 }) })
    await waitFor(() => closedTopics(socket).includes(topic), { what: 'the channel to close at the renewal' })
  })

  it('ends at once when the device is revoked: the device neither hears nor speaks on its store\'s bus any more', async () => {
    const [revoked, staying, listening] = await Promise.all([pairedClient(), pairedClient(), pairedClient()])
    const [gone, kept, listener] = [await socketOf(revoked.session), await socketOf(staying.session), await socketOf(listening.session)]
    const privately = { private: true }
    for (const socket of [gone, kept, listener]) expect((await socket.join(topic, privately)).status).toBe('ok')
    sql(`update store_devices set revoked_at = now() where device_id = '${revoked.device.deviceId}'`)
    // No heartbeat is sent: the revocation alone closes the channel.
    await waitFor(() => closedTopics(gone).includes(topic), { what: 'the revoked device\'s channel to close' })
    const recall = { type: 'broadcast', event: 'order-recall', payload: { orderNumber: 'A-31' } }
    const forged = gone.push(topic, 'broadcast', { ...recall, payload: { orderNumber: 'FORGED' } })
    expect(await gone.reply(forged)).toEqual({ status: 'error', response: { reason: `not joined to ${topic}` } })
    kept.push(topic, 'broadcast', recall)
    const heard = (socket) => socket.messages.filter((m) => m.event === 'broadcast').map((m) => m.payload.payload.orderNumber)
    await waitFor(() => heard(listener).length > 0, { what: 'the store\'s broadcast' })
    expect([heard(listener), heard(gone), closedTopics(kept)]).toEqual([['A-31'], [], []])
  })
})
