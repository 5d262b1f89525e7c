import { fetchDisplayBanners, isBannerLive, normalizeBanner } from './banners';
import { displayBannerFeed } from './displayBannerFeed';
import { createFakeDb } from '../testkit/fakeDb';
import { useFakeClock } from '../testkit/fakeClock';

const STORE = 'AAAA-1111';
const base = { id: 'b1', channel: 'pos_media', status: 'active', media_url: '/a.png', position: 1 };
const banner = (fields: Record<string, unknown>) => normalizeBanner({ ...base, ...fields })!;

describe('banner rows', () => {
  it.each([
    [{ media_type: 'video', media_url: ' ', video_url: '/v.mp4' }, { media_type: 'video', media_url: '/v.mp4' }],
    [{ media_type: null, media_url: '', video_url: '/v.mp4' }, { media_type: 'video', media_url: '/v.mp4' }],
    [{ media_url: '', image_url: '/i.png' }, { media_type: 'image', media_url: '/i.png' }],
    [{ position: undefined, starts_at: '2025-01-01', ends_at: '2025-02-01', image_fit: 'stretch' }, { position: Number.MAX_SAFE_INTEGER, start_date: '2025-01-01', end_date: '2025-02-01', image_fit: null }],
  ])('normalises %j', (fields, expected) => {
    expect(normalizeBanner({ ...base, ...fields })).toMatchObject(expected);
  });

  it.each([{ id: null }, { channel: '' }, { media_url: '', image_url: '  ' }])('drops %j', (fields) => {
    expect(normalizeBanner({ ...base, ...fields })).toBeNull();
  });
});

describe('live banners', () => {
  const noon = new Date(2025, 2, 14, 12, 0, 0);
  it.each([
    ['bound to this store (case and blanks aside)', { store_id: ' aaaa-1111 ' }, STORE, true],
    ['bound to another store', { store_id: 'BBBB' }, STORE, false],
    ['bound to a store, no current store', { store_id: STORE }, null, false],
    ['for every store', {}, null, true],
    ['targeted at this store', { target_stores: ['x', 'aaaa-1111'] }, STORE, true],
    ['targeted, no current store', { target_stores: [STORE] }, null, false],
    ['ending today (a date key)', { end_date: '2025-03-14' }, STORE, true],
    ['ended yesterday', { end_date: '2025-03-13' }, STORE, false],
    ['starting tomorrow', { start_date: '2025-03-15' }, STORE, false],
    ['with an unparseable end', { end_date: 'soon' }, STORE, true],
  ])('%s', (_, fields, store, live) => {
    expect(isBannerLive(banner(fields), store, noon)).toBe(live);
  });

  it('keeps a banner ending today live until 23:59:59.999 local time', () => {
    const lastMinute = new Date(2025, 2, 14, 23, 59, 0);
    expect(isBannerLive(banner({ end_date: '2025-03-14' }), null, lastMinute)).toBe(true);
    expect(isBannerLive(banner({ end_date: '2025-03-14' }), null, new Date(2025, 2, 15, 0, 0, 0))).toBe(false);
  });
});

describe('fetchDisplayBanners', () => {
  it('reads the active banners of the channel, filters by placement and store, and sorts by position then id', async () => {
    const db = createFakeDb().setRows('display_banners', [
      { ...base, id: 'c', position: 2 },
      { ...base, id: 'b', position: 2, placement: 'primary' },
      { ...base, id: 'a', position: 3, placement: 'side' },
      { ...base, id: 'z', position: 1, status: 'draft' },
      { ...base, id: 'y', position: 1, channel: 'dual_pos' },
      { ...base, id: 'x', position: 0, store_id: 'other' },
    ]);
    const banners = await fetchDisplayBanners('pos_media', db.client, { storeId: STORE, placement: 'primary' });
    expect(banners.map((item) => item.id)).toEqual(['b', 'c']);
    expect(await fetchDisplayBanners('pos_media', null)).toEqual([]);
  });

  it('fails with the read error message', async () => {
    const db = createFakeDb().onTable('display_banners', { data: null, error: { message: 'permission denied' } });
    await expect(fetchDisplayBanners('dual_pos', db.client)).rejects.toThrow('permission denied');
  });
});

describe('displayBannerFeed', () => {
  it('loads every channel, refreshes every two minutes and when shown again, and stops', async () => {
    const clock = useFakeClock();
    const db = createFakeDb().setRows('display_banners', [
      { ...base, id: 'p', position: 5, title: null },
      { ...base, id: 'd', channel: 'dual_pos', position: 1, title: '행사' },
    ]);
    const feed = displayBannerFeed(['pos_media', 'dual_pos'], STORE, db.client);
    expect(feed.getState().isLoading).toBe(true);
    await clock.advance(0);
    expect(feed.getState()).toEqual({
      isLoading: false,
      error: null,
      banners: [
        { id: 'd', channel: 'dual_pos', title: '행사', mediaType: 'image', mediaUrl: '/a.png', linkUrl: null, position: 1 },
        { id: 'p', channel: 'pos_media', title: '', mediaType: 'image', mediaUrl: '/a.png', linkUrl: null, position: 5 },
      ],
    });
    const reads = () => db.queriesOf('display_banners').length;
    await clock.advance(120_000);
    expect(reads()).toBe(4);
    document.dispatchEvent(new Event('visibilitychange'));
    await clock.advance(0);
    expect(reads()).toBe(6);
    feed.stop();
    await clock.advance(240_000);
    expect(reads()).toBe(6);
  });

  it('shows a failure as its message with no banners, and nothing without a client', async () => {
    const db = createFakeDb().onTable('display_banners', { data: null, error: { message: 'offline' } });
    const feed = displayBannerFeed(['dual_pos'], null, db.client);
    await vi.waitFor(() => expect(feed.getState()).toEqual({ banners: [], isLoading: false, error: 'offline' }));
    feed.stop();
    const empty = displayBannerFeed(['dual_pos'], null, null);
    await vi.waitFor(() => expect(empty.getState()).toEqual({ banners: [], isLoading: false, error: null }));
    empty.stop();
  });
});
