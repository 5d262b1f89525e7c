// The dialogs of the administration page's functions that other areas build.
// Each entry is a stand-in until its area lands; the page opens whatever
// this table names, so wiring the real dialog is one line here.
import type { ComponentType } from 'react';
import { ManualSalesDialog } from '../manualSales/ManualSalesDialog';
import { SalesReportDialog } from '../salesReport/SalesReportDialog';
import { SettingsDialog } from '../settings/SettingsDialog';
import { ManagementDialog } from './ManagementDialog';

export type DialogFunctionKey = 'salesReport' | 'manualSales' | 'prepaidHistory' | 'settings';

export interface FunctionDialogProps {
  onClose(): void;
}

function standIn(title: string, width: number | string, bodyHeightPercent: number, Body?: ComponentType): ComponentType<FunctionDialogProps> {
  return function StandInDialog({ onClose }: FunctionDialogProps) {
    return (
      <ManagementDialog
        title={title}
        width={width}
        bodyHeightPercent={bodyHeightPercent}
        onClose={onClose}
        footer={
          <button type="button" onClick={onClose}>
            닫기
          </button>
        }
      >
        <div data-placeholder={title}>{Body ? <Body /> : null}</div>
      </ManagementDialog>
    );
  };
}

export const FUNCTION_DIALOGS: Record<DialogFunctionKey, ComponentType<FunctionDialogProps>> = {
  salesReport: SalesReportDialog,
  manualSales: ManualSalesDialog,
  prepaidHistory: standIn('매장 선결제 내역', 900, 70),
  settings: SettingsDialog,
};
