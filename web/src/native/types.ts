// Records exchanged with the native commands (field names as the native side writes them).

export interface PrinterPortStatus {
  port: string;
  baud_rate: number;
  connected: boolean;
  receipt: boolean;
  cut_mode: 'both' | 'legacy' | 'modern';
  kitchen: boolean;
  /** The entry's line settings, present only when stored. */
  flow_control?: string;
  drain_factor?: number;
  min_drain_ms?: number;
}

export interface PrinterStatus {
  enabled: boolean;
  connected: boolean;
  printers: PrinterPortStatus[];
  error: string | null;
}

export interface PrinterEntry {
  port: string;
  baud_rate: number;
  receipt?: boolean;
  cut_mode?: string;
  kitchen?: boolean;
  flow_control?: string;
  drain_factor?: number;
  min_drain_ms?: number;
}

export type TicketSize = 'hide' | 'normal' | 'double_height' | 'double' | 'quad';

export interface KitchenTicketLayout {
  title_size: TicketSize;
  order_type_size: TicketSize;
  menu_size: TicketSize;
  option_size: TicketSize;
  order_no_size: TicketSize;
  time_size: TicketSize;
  show_separator: boolean;
}

/** A print record sent under `data`; its fields are those of the record's own type. */
export type PrintRecord = Record<string, unknown>;

export interface PaymentResult {
  success: boolean;
  error_code: string | null;
  approval_no: string | null;
  transaction_id: string | null;
  card_name: string | null;
  card_no: string | null;
  message: string | null;
  transaction_date: string | null;
  easy_pay_brand: string | null;
  raw_response: Record<string, string> | null;
}

export interface IdentifierInputResult {
  success: boolean;
  identifier: string;
  message: string;
  raw_response: Record<string, string> | null;
}

export interface NaverpayConnectIdentifiers {
  merchantId: string;
  terminalId: string;
}
