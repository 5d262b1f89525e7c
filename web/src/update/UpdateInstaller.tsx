// The update screen: a full-window overlay above everything else while an
// update is installed, retried or given up; nothing while idle or checking.
import type { ReactNode } from 'react';
import { addressWithoutScheme, retryText } from './updateRules';
import { useUpdateInstaller, type UpdateInstaller as Installer } from './useUpdateInstaller';
import './update.css';

/** The page where installers are offered for a manual install (a build setting). */
const INSTALL_PAGE_URL = (import.meta.env.VITE_POS_INSTALL_PAGE_URL ?? '').trim();

export function UpdateInstaller({ installPageUrl = INSTALL_PAGE_URL }: { installPageUrl?: string }) {
  const installer = useUpdateInstaller(installPageUrl);
  return <UpdateScreen installer={installer} installPageUrl={installPageUrl} />;
}

function Card({ icon, title, children }: { icon: string; title: string; children: ReactNode }) {
  return (
    <div className="update-overlay">
      <div className="update-card" role="dialog" aria-modal="true" aria-label={title}>
        <div className="update-icon" aria-hidden="true">
          {icon}
        </div>
        <h2 className="update-title">{title}</h2>
        {children}
      </div>
    </div>
  );
}

export function UpdateScreen({ installer, installPageUrl }: { installer: Installer; installPageUrl: string }) {
  const { state } = installer;
  switch (state.phase) {
    case 'idle':
    case 'checking':
      return null;
    case 'available':
      return (
        <Card icon="🔄" title="필수 업데이트">
          <p className="update-text">v{state.version} 설치를 시작합니다.</p>
          <p className="update-text">잠시 후 POS 가 자동으로 재시작됩니다.</p>
          <div className="update-spinner" aria-hidden="true" />
        </Card>
      );
    case 'downloading':
      return (
        <Card icon="🔄" title="업데이트 다운로드 중">
          <p className="update-text">
            v{state.version} — {state.progress}%
          </p>
          <div className="update-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={state.progress}>
            <div className="update-progress-bar" style={{ width: `${state.progress}%` }} />
          </div>
          <p className="update-text update-muted">업데이트가 완료될 때까지 POS를 사용할 수 없습니다.</p>
        </Card>
      );
    case 'ready':
      return (
        <Card icon="🔄" title="업데이트 완료">
          <p className="update-text">v{state.version} 설치가 완료되었습니다.</p>
          <p className="update-text">곧 자동으로 재시작됩니다.</p>
          <div className="update-actions">
            <button type="button" className="update-button update-button-primary" onClick={installer.restartNow}>
              지금 재시작
            </button>
          </div>
        </Card>
      );
    case 'error':
      return (
        <Card icon="⚠️" title="업데이트 재시도 중">
          <p className="update-text update-error">{state.message}</p>
          <p className="update-text update-muted">{retryText(state.attempts)}</p>
          <div className="update-actions">
            <button type="button" className="update-button update-button-primary" onClick={installer.retryNow}>
              지금 다시 시도
            </button>
          </div>
        </Card>
      );
    case 'rollback':
      return (
        <Card icon="⚠️" title="업데이트 실패">
          <p className="update-text update-error">{state.message}</p>
          <p className="update-text">현재 버전으로 POS를 계속 사용할 수 있습니다.</p>
          <p className="update-text">다음 앱 시작 시 다시 업데이트를 시도합니다.</p>
          {/* A build without an install page has nowhere to point to. */}
          {installPageUrl && <p className="update-text">계속 실패하면 아래 설치 페이지에서 최신 설치파일을 받아 수동 설치해 주세요.</p>}
          <div className="update-actions">
            <button type="button" className="update-button update-button-primary" onClick={installer.continueWithCurrentVersion}>
              현재 버전으로 계속 사용
            </button>
            {installPageUrl && (
              <button type="button" className="update-button" onClick={installer.openInstallPage}>
                설치 페이지 열기
              </button>
            )}
          </div>
          {installPageUrl && <p className="update-address">{addressWithoutScheme(installPageUrl)}</p>}
        </Card>
      );
  }
}
