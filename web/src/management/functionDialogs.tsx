// The dialogs of the administration page's functions that other areas build:
// the page opens whatever this table names.
import type { ComponentType } from 'react';
import { ManualSalesDialog } from '../manualSales/ManualSalesDialog';
import { PrepaidHistoryDialog } from '../prepaid/PrepaidHistoryDialog';
import { SalesReportDialog } from '../salesReport/SalesReportDialog';
import { SettingsDialog } from '../settings/SettingsDialog';

export type DialogFunctionKey = 'salesReport' | 'manualSales' | 'prepaidHistory' | 'settings';

export interface FunctionDialogProps {
  onClose(): void;
}

export const FUNCTION_DIALOGS: Record<DialogFunctionKey, ComponentType<FunctionDialogProps>> = {
  salesReport: SalesReportDialog,
  manualSales: ManualSalesDialog,
  prepaidHistory: PrepaidHistoryDialog,
  settings: SettingsDialog,
};
