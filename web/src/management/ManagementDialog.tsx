// The frame of the administration page's dialogs: a title with a close mark,
// a scrolling body and an optional footer; a tap outside closes.
import type { ReactNode } from 'react';
import './management.css';

export interface ManagementDialogProps {
  title: string;
  /** Width in pixels, or a CSS length. */
  width: number | string;
  /** The body's greatest height as a share of the window height (0..100). */
  bodyHeightPercent: number;
  onClose(): void;
  footer?: ReactNode;
  children: ReactNode;
}

export function ManagementDialog({ title, width, bodyHeightPercent, onClose, footer, children }: ManagementDialogProps) {
  return (
    <div className="management-backdrop" onClick={onClose}>
      <section
        className="management-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        style={{ width }}
        onClick={(event) => event.stopPropagation()}
      >
        <header className="management-dialog-header">
          <h2>{title}</h2>
          <button type="button" className="management-close-mark" aria-label="닫기" onClick={onClose}>
            ✕
          </button>
        </header>
        <div className="management-dialog-body" style={{ maxHeight: `${bodyHeightPercent}vh` }}>
          {children}
        </div>
        {footer && <footer className="management-dialog-footer">{footer}</footer>}
      </section>
    </div>
  );
}
