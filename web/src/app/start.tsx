// Page start, in every window that loads the interface.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import { startCheckoutEvidenceFlush } from '../payment/checkoutEvidenceJournal';
import { AppRoot } from './AppRoot';
import { runStartupActions } from './startupActions';

export function startInterface(rootElement: HTMLElement): void {
  // A right click or a long press opens nothing anywhere on the page.
  document.addEventListener('contextmenu', (event) => event.preventDefault());
  // Once per page load, outside the render so that re-rendering never repeats them.
  runStartupActions();
  // The payment evidence journal (created when its module loads) is flushed
  // now, on every "online" event and every 15 s, in every window.
  startCheckoutEvidenceFlush();
  createRoot(rootElement).render(
    <StrictMode>
      <BrowserRouter>
        <AppRoot />
      </BrowserRouter>
    </StrictMode>,
  );
}
