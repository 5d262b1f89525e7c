// Benchmark of the order screen, run by hand (BENCHMARKS.md): the seed
// store gets 500 more menus, a cashier fills the cart with 30 lines, and the
// time from a tap (a menu card, a line's "+") to the new grand total painted
// on screen is measured in the page; beside it the interface's initial
// JavaScript, gzipped. Budgets: 100 ms per tap, 300 KB of initial JavaScript.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { afterAll, beforeAll, it } from 'vitest';
import { startHarness } from '../harness/index.mjs';
import { SEED, logIn, pair } from '../harness/session.mjs';

const MENUS = 500;
const LINES = 30;
const TAPS = 60;

let harness;
let page;

beforeAll(async () => {
  harness = await startHarness();
  const options = JSON.stringify([
    { id: 'temperature', name: '온도', required: true, choices: [{ id: 'hot', name: 'HOT', price: 0 }, { id: 'ice', name: 'ICE', price: 0 }] },
    { id: 'shot', name: '샷 추가', type: 'multiple', choices: [{ id: 'extra-shot', name: '샷 추가', price: 500 }] },
  ]);
  harness.standIn.sql(
    `insert into public.menus (id, category_id, name, price, options, sort_order)
     select 'bench-' || g, (array['coffee', 'tea', 'dessert'])[1 + g % 3], '벤치 메뉴 ' || g, 1000 + (g % 40) * 100,
            case when g % 2 = 0 then '${options}'::jsonb else '[]'::jsonb end, 100 + g
     from generate_series(1, ${MENUS}) g;`,
  );
  page = await harness.open('/');
  await pair(page);
  await logIn(page, SEED.cashier);
  await page.locator('.layout-nav-entry', { hasText: /^🛒/ }).click();
  await page.locator('.menu-card', { hasText: '벤치 메뉴 1' }).first().waitFor({ timeout: 60_000 });
}, 180_000);

afterAll(async () => {
  await harness?.stop();
});

/** Milliseconds from each tap to the frame after the grand total changed. */
function measureTaps(page, selector, count) {
  return page.evaluate(
    async ([selector, count]) => {
      const total = () => document.querySelector('.order-summary-row.strong dd').textContent;
      const times = [];
      for (let i = 0; i < count; i += 1) {
        // Menu cards of the option-less bench menus only: the others open a dialog.
        const targets = [...document.querySelectorAll(selector)].filter(
          (node) => !node.dataset.menuId || /^bench-\d*[13579]$/.test(node.dataset.menuId),
        );
        const target = targets[i % targets.length];
        const before = total();
        const painted = new Promise((resolve) => {
          const observer = new MutationObserver(() => {
            if (total() === before) return;
            observer.disconnect();
            requestAnimationFrame(() => resolve(performance.now()));
          });
          observer.observe(document.querySelector('.order-summary'), { subtree: true, childList: true, characterData: true });
        });
        const started = performance.now();
        target.click();
        times.push((await painted) - started);
        await new Promise((resolve) => setTimeout(resolve, 30));
      }
      return times;
    },
    [selector, count],
  );
}

const summarise = (times) => {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { taps: times.length, medianMs: +at(0.5).toFixed(1), p95Ms: +at(0.95).toFixed(1), maxMs: +sorted.at(-1).toFixed(1) };
};

function initialJavaScript(dist) {
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const files = [...html.matchAll(/(?:src|href)="\/?([^"]+\.js)"/g)].map((match) => match[1]);
  const sizes = files.map((file) => {
    const bytes = readFileSync(join(dist, file));
    return { file, bytes: bytes.length, gzipBytes: gzipSync(bytes, { level: 9 }).length };
  });
  return { files: sizes, gzipKB: +(sizes.reduce((sum, entry) => sum + entry.gzipBytes, 0) / 1024).toFixed(1) };
}

it('measures taps on a full order screen and the initial JavaScript', async () => {
  const gridPages = await page.locator('.menu-pages span').innerText();
  // 30 lines: one tap on each of 30 option-less menus, page by page.
  let lines = 0;
  while (lines < LINES) {
    const cards = await page.locator('.menu-card').evaluateAll((nodes) =>
      nodes.map((node, index) => ({ index, name: node.querySelector('.menu-card-name').textContent, disabled: node.disabled })),
    );
    for (const entry of cards) {
      if (lines >= LINES) break;
      const number = Number(entry.name.replace('벤치 메뉴 ', ''));
      if (!entry.name.startsWith('벤치 메뉴') || number % 2 === 0 || entry.disabled) continue;
      await page.locator('.menu-card').nth(entry.index).click();
      lines += 1;
    }
    if (lines < LINES) await page.getByRole('button', { name: '다음 ▶' }).click();
  }
  await page.locator('.order-line').nth(LINES - 1).waitFor();
  await page.getByRole('button', { name: '◀ 이전' }).click().catch(() => {});
  await harness.shot('bench-order-screen');

  const menuTaps = summarise(await measureTaps(page, '.menu-card[data-menu-id^="bench-"]:not([disabled])', TAPS));
  const lineTaps = summarise(await measureTaps(page, '.order-line button[aria-label="수량 더하기"]', TAPS));
  const bundle = initialJavaScript(harness.env.E2E_DIST);
  const result = {
    menus: `${MENUS} added to the seed (grid pages ${gridPages})`,
    cartLines: await page.locator('.order-line').count(),
    menuCardTap: menuTaps,
    cartLinePlusTap: lineTaps,
    initialJavaScript: bundle,
    budgets: { tapMs: 100, initialJavaScriptGzipKB: 300 },
  };
  writeFileSync(join(harness.env.E2E_ARTIFACTS, 'order-screen-bench.json'), JSON.stringify(result, null, 2));
  console.log(JSON.stringify(result, null, 2));
}, 600_000);
