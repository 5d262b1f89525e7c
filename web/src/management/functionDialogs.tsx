// The dialogs of the administration page's functions that other areas build.
// Each entry is a stand-in until its area lands; the page opens whatever
// this table names, so wiring the real dialog is one line here.
import type { ComponentType } from 'react';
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
  salesReport: standIn('매출 리포트', '90vw', 78),
  manualSales: standIn('수기 매출 등록', 720, 70),
  prepaidHistory: standIn('매장 선결제 내역', 900, 70),
  settings: SettingsDialog,
};
