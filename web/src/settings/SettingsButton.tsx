// A button that opens the settings dialog, for a page without its own entry.
import { useState } from 'react';
import { SettingsDialog } from './SettingsDialog';

export function SettingsButton() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        설정
      </button>
      {open && <SettingsDialog onClose={() => setOpen(false)} />}
    </>
  );
}
