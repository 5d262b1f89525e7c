// Display banners of the staff login screen ("pos_media") and the customer display ("dual_pos").
import type { SupabaseClient } from '@supabase/supabase-js';

export type BannerChannel = 'pos_media' | 'dual_pos';
export type ImageFit = 'fill_height' | 'fill_width' | 'contain_center' | 'contain_top';

export interface DisplayBanner {
  id: string;
  channel: string;
  title: string | null;
  description: string | null;
  media_url: string;
  media_type: 'image' | 'video';
  link_url: string | null;
  link_type: string | null;
  position: number;
  start_date: string | null;
  end_date: string | null;
  store_id: string | null;
  target_stores: string[];
  placement: string | null;
  image_fit: ImageFit | null;
}

type Row = Record<string, unknown>;

const IMAGE_FITS: readonly string[] = ['fill_height', 'fill_width', 'contain_center', 'contain_top'];
const DATE_KEY = /^(\d{4})-(\d{2})-(\d{2})$/;

const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const filled = (value: unknown): string | null => (typeof value === 'string' && value.trim() !== '' ? value : null);

export function normalizeBanner(row: Row): DisplayBanner | null {
  const id = row.id === null || row.id === undefined || row.id === '' ? null : String(row.id);
  const channel = filled(row.channel);
  if (!id || !channel) return null;
  const mediaType =
    row.media_type === 'video' || row.media_type === 'image' ? row.media_type : filled(row.video_url) ? 'video' : 'image';
  const mediaUrl = filled(row.media_url) ?? filled(mediaType === 'video' ? row.video_url : row.image_url);
  if (!mediaUrl) return null;
  return {
    id,
    channel,
    title: text(row.title),
    description: text(row.description),
    media_url: mediaUrl,
    media_type: mediaType,
    link_url: text(row.link_url),
    link_type: text(row.link_type),
    position: typeof row.position === 'number' ? row.position : Number.MAX_SAFE_INTEGER,
    start_date: text(row.start_date) ?? text(row.starts_at),
    end_date: text(row.end_date) ?? text(row.ends_at),
    store_id: text(row.store_id),
    target_stores: Array.isArray(row.target_stores) ? row.target_stores.map(String) : [],
    placement: text(row.placement),
    image_fit: typeof row.image_fit === 'string' && IMAGE_FITS.includes(row.image_fit) ? (row.image_fit as ImageFit) : null,
  };
}

/** A schedule bound in local time: a date key starts at 00:00:00 or ends at 23:59:59.999 of that day. */
function boundMs(value: string | null, edge: 'start' | 'end'): number | null {
  if (!value) return null;
  const dateKey = DATE_KEY.exec(value);
  if (dateKey) {
    const [year, month, day] = dateKey.slice(1).map(Number) as [number, number, number];
    return edge === 'start'
      ? new Date(year, month - 1, day, 0, 0, 0, 0).getTime()
      : new Date(year, month - 1, day, 23, 59, 59, 999).getTime();
  }
  const ms = Date.parse(value);
  return Number.isNaN(ms) ? null : ms;
}

export function bannerSchedule(banner: DisplayBanner, now: Date): 'scheduled' | 'active' | 'ended' {
  const start = boundMs(banner.start_date, 'start');
  const end = boundMs(banner.end_date, 'end');
  if (start !== null && now.getTime() < start) return 'scheduled';
  if (end !== null && now.getTime() > end) return 'ended';
  return 'active';
}

const sameStore = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

export function isBannerLive(banner: DisplayBanner, storeId: string | null | undefined, now: Date): boolean {
  if (bannerSchedule(banner, now) !== 'active') return false;
  const current = storeId?.trim() ? storeId : null;
  if (banner.store_id?.trim()) return current !== null && sameStore(banner.store_id, current);
  if (banner.target_stores.length === 0) return true;
  return current !== null && banner.target_stores.some((target) => sameStore(target, current));
}

export function byPositionThenId(a: { position: number; id: string }, b: { position: number; id: string }): number {
  return a.position - b.position || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

export interface FetchBannerOptions {
  storeId?: string | null;
  placement?: string | null;
  now?: Date;
}

/** The live banners of one channel for the store, sorted; a read error fails with its message. */
export async function fetchDisplayBanners(
  channel: BannerChannel,
  client: SupabaseClient | null,
  { storeId = null, placement = null, now = new Date() }: FetchBannerOptions = {},
): Promise<DisplayBanner[]> {
  if (!client) return [];
  const { data, error } = await client
    .from('display_banners')
    .select('*')
    .eq('channel', channel)
    .eq('status', 'active')
    .order('position', { ascending: true });
  if (error) throw new Error(error.message);
  return ((data ?? []) as Row[])
    .map(normalizeBanner)
    .filter((banner): banner is DisplayBanner => banner !== null)
    .filter((banner) => placement === null || (banner.placement ?? 'primary') === placement)
    .filter((banner) => isBannerLive(banner, storeId, now))
    .sort(byPositionThenId);
}
