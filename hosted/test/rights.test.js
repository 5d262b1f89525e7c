// hosted/RIGHTS.md names every procedure and edge function with its rights:
// the table and the schema must list the same names, the procedures it says
// take a bound device check the device id, and no procedure may be executed
// with the publishable key alone.
import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import { sql } from './support.js'

const rights = readFileSync(new URL('../RIGHTS.md', import.meta.url), 'utf8')

// The names of the first column of the table under `heading`.
function namesUnder(heading) {
  const section = rights.split(/^## /m).find((part) => part.startsWith(heading))
  expect(section, `a section "${heading}"`).toBeDefined()
  return section.split('\n').map((line) => /^\| `([^`]+)` \|/.exec(line)?.[1]).filter(Boolean)
}

const sorted = (names) => [...names].sort()

describe('RIGHTS.md', () => {
  it('lists every procedure of the schema once, and nothing else', () => {
    const listed = namesUnder('Procedures')
    const procedures = sql(`select distinct p.proname from pg_proc p
      where p.pronamespace = 'public'::regnamespace and p.prorettype <> 'trigger'::regtype
        and not exists (select 1 from pg_depend d where d.objid = p.oid and d.deptype = 'e')`).map(([name]) => name)
    expect(sorted(new Set(listed))).toEqual(sorted(listed))
    expect(sorted(listed)).toEqual(sorted(procedures))
  })

  it('lists every edge function the service offers, and nothing else', () => {
    // The names the service's dispatch accepts: "if p_name not in ('a', 'b', ...)".
    const [[accepted]] = sql(`select (regexp_match(pg_get_functiondef('edge_functions.invoke(text, jsonb)'::regprocedure),
                                                   'p_name not in [(]([^)]*)[)]'))[1]`)
    const offered = accepted.match(/'[^']+'/g).map((quoted) => quoted.slice(1, -1))
    expect(sorted(namesUnder('Edge functions'))).toEqual(sorted(offered))
  })

  it('takes a device order token only with the device id it is bound to, where the table says "bound device"', () => {
    const section = rights.split(/^## /m).find((part) => part.startsWith('Procedures'))
    const bound = section.split('\n').map((line) => /^\| `([^`]+)` \| [^|]*\bbound device/.exec(line)?.[1]).filter(Boolean)
    const checking = sql(`select distinct proname from pg_proc
      where pronamespace = 'public'::regnamespace and prosrc like '%pos_private.require_bound_device(%'`).map(([name]) => name)
    expect(sorted(bound)).toEqual(sorted(checking))
    // No procedure takes the token without an id to check it with.
    expect(sql(`select proname from pg_proc where pronamespace = 'public'::regnamespace
      and 'p_device_order_token' = any(proargnames) and not 'p_device_id' = any(proargnames)`)).toEqual([])
  })

  it('leaves no procedure to the publishable key alone', () => {
    expect(sql(`select p.proname from pg_proc p
      where p.pronamespace = 'public'::regnamespace and has_function_privilege('anon', p.oid, 'execute')
        and not exists (select 1 from pg_depend d where d.objid = p.oid and d.deptype = 'e')`)).toEqual([])
  })
})
