// The banners of one or more channels for the current store, kept fresh while shown.
import { useEffect, useState } from 'react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { byPositionThenId, fetchDisplayBanners, type BannerChannel } from './banners';

export const BANNER_REFRESH_MS = 120_000;

export interface FeedBanner {
  id: string;
  channel: string;
  title: string;
  mediaType: 'image' | 'video';
  mediaUrl: string;
  linkUrl: string | null;
  position: number;
}

export interface BannerFeedState {
  banners: FeedBanner[];
  isLoading: boolean;
  error: string | null;
}

export interface BannerFeed {
  getState(): BannerFeedState;
  refetch(): Promise<void>;
  stop(): void;
}

/** Loads at once, every two minutes and whenever the page becomes visible again, until stopped. */
export function displayBannerFeed(
  channels: readonly BannerChannel[],
  storeId: string | null,
  client: SupabaseClient | null,
  onChange: (state: BannerFeedState) => void = () => undefined,
): BannerFeed {
  let state: BannerFeedState = { banners: [], isLoading: true, error: null };
  let stopped = false;
  const update = (next: Partial<BannerFeedState>) => {
    if (stopped) return;
    state = { ...state, ...next };
    onChange(state);
  };

  const refetch = async () => {
    if (!client) {
      update({ banners: [], isLoading: false, error: null });
      return;
    }
    update({ isLoading: true });
    try {
      const lists = await Promise.all(channels.map((channel) => fetchDisplayBanners(channel, client, { storeId })));
      const banners = lists
        .flat()
        .map((banner) => ({
          id: banner.id,
          channel: banner.channel,
          title: banner.title ?? '',
          mediaType: banner.media_type,
          mediaUrl: banner.media_url,
          linkUrl: banner.link_url,
          position: banner.position,
        }))
        .sort(byPositionThenId);
      update({ banners, isLoading: false, error: null });
    } catch (error) {
      update({ banners: [], isLoading: false, error: error instanceof Error ? error.message : String(error) });
    }
  };

  const onVisibility = () => {
    if (document.visibilityState === 'visible') void refetch();
  };
  const timer = setInterval(() => void refetch(), BANNER_REFRESH_MS);
  document.addEventListener('visibilitychange', onVisibility);
  void refetch();

  return {
    getState: () => state,
    refetch,
    stop() {
      stopped = true;
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisibility);
    },
  };
}

/** The banner feed of a screen, for as long as the screen is shown. */
export function useDisplayBannerFeed(
  channels: readonly BannerChannel[],
  storeId: string | null,
  client: SupabaseClient | null,
): BannerFeedState & { refetch(): Promise<void> } {
  const [state, setState] = useState<BannerFeedState>({ banners: [], isLoading: true, error: null });
  const [feed, setFeed] = useState<BannerFeed | null>(null);
  const channelKey = channels.join(',');
  useEffect(() => {
    const started = displayBannerFeed(channelKey.split(',') as BannerChannel[], storeId, client, setState);
    setFeed(started);
    return () => started.stop();
  }, [channelKey, storeId, client]);
  return { ...state, refetch: () => feed?.refetch() ?? Promise.resolve() };
}
