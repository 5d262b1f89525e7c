// The sales page's switch of the customer display: drawn on while the
// display's window is open; a press opens or closes it. Showing the button
// opens the display by itself on a monitor facing the customer, unless it was
// switched off.
import { useCustomerDisplayWindowControl } from './windowControl';
import './customerDisplay.css';

export function DualScreenButton() {
  const { isOpen, toggle } = useCustomerDisplayWindowControl();
  return (
    <button type="button" className={isOpen ? 'dual-screen-button dual-screen-on' : 'dual-screen-button'} aria-pressed={isOpen} onClick={toggle}>
      <span aria-hidden="true">🖥️</span>
      <span>듀얼</span>
    </button>
  );
}
