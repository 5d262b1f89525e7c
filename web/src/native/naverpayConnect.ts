// Naver Pay connect: the store's identifiers for simple payments and the
// checkpoint session that the main routes keep the native side informed of.
import { invokeNative } from './bridge';
import { textOf } from '../rules/values';
import type { NaverpayConnectIdentifiers } from './types';

export interface NaverpayConnectStoreRow {
  naverpay_connect_enabled?: unknown;
  naverpay_connect_merchant_id?: unknown;
  naverpay_connect_terminal_id?: unknown;
}

/** The identifiers when connect is switched on and both ids are given, else null. */
export function naverpayConnectIdentifiers(storeRow: NaverpayConnectStoreRow | null | undefined): NaverpayConnectIdentifiers | null {
  if (storeRow?.naverpay_connect_enabled !== true) return null;
  const merchantId = textOf(storeRow.naverpay_connect_merchant_id).trim();
  const terminalId = textOf(storeRow.naverpay_connect_terminal_id).trim();
  return merchantId && terminalId ? { merchantId, terminalId } : null;
}

export interface NpayCheckpointSession {
  storeId: string;
  deviceOrderToken: string;
}

export const configureNpayCheckpoint = (session: NpayCheckpointSession | null) =>
  invokeNative<null>('npay_checkpoint_configure', { session });

/** Whether the Naver Pay Connect LAN link may be used; in this configuration it may not. */
export interface NpayConnectReadiness {
  contractVerified: boolean;
  reason: string;
}

export interface NpayEnrollmentStatus {
  state: string;
  operationId: string | null;
  canResubmit: boolean;
  resultLookupSupported: boolean;
  reason: string;
}

export interface NpayEnrollmentPreviewInput {
  adminAccessToken: string;
  adminAuthId: string;
  reason: string;
}

/** The enrollment preview as the native side answers it, fields in its order. */
export interface NpayEnrollmentPreview {
  previewId: string;
  operationId: string;
  storeId: string;
  deviceTokenId: string;
  publicKey: string;
  seq: string;
  previousHead: string;
  head: string;
  approvedByAuthId: string;
  reason: string;
  requestHash: string;
  expiresAt: string;
  canSubmit: boolean;
  blockReason: string;
}

export const npayConnectReadiness = () => invokeNative<NpayConnectReadiness>('npay_connect_readiness');
export const npayCheckpointEnrollmentStatus = () =>
  invokeNative<NpayEnrollmentStatus>('npay_checkpoint_enrollment_status');
/** The access token is only passed on: never kept, never logged. */
export const npayCheckpointEnrollmentPreview = (input: NpayEnrollmentPreviewInput) =>
  invokeNative<NpayEnrollmentPreview>('npay_checkpoint_enrollment_preview', { input });
export const npayCheckpointEnrollmentConfirm = (preview: NpayEnrollmentPreview) =>
  invokeNative<unknown>('npay_checkpoint_enrollment_confirm', { input: { preview, consent: true } });
export const npayCheckpointEnroll = (input: NpayEnrollmentPreviewInput) =>
  invokeNative<unknown>('npay_checkpoint_enroll', { ...input });
