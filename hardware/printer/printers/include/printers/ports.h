#pragma once
// Opening printer ports and asking printers whether they are alive. No port
// stays open beyond the operation that opened it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/printer/records/printer_config.h"
#include "platform/serial.h"
#include "printers/cooldown.h"

namespace hardware::printer {

// Managed state: the folder in which port names are resolved (/dev, or a
// folder of links to pseudo-terminals in tests).
struct SerialDeviceDir {
  std::filesystem::path path = platform::default_serial_dir();
};

// Read and write time-out of every open port.
inline constexpr std::chrono::milliseconds kPortTimeout{3000};

// No flow control, for status checks, probes and detection. Failure:
// "프린터 연결 실패 ({port}): {reason}".
platform::Result<platform::SerialPort> open_printer_port(const SerialDeviceDir& dir, std::string_view port,
                                                         std::uint32_t baud_rate);
// The entry's own flow control, for print jobs; the same failure text.
platform::Result<platform::SerialPort> open_job_port(const SerialDeviceDir& dir, const PrinterEntry& printer);

// "off"/"none" none, "rtscts"/"rts_cts"/"hardware" hardware, anything else
// (absent included) software; ASCII lower-cased, not trimmed.
platform::FlowControl job_flow_control(const std::optional<std::string>& flow_control);

// Sends DLE EOT 1 and waits about 600 ms for any answer byte.
bool query_printer_status(platform::SerialPort& port);

// "both" (also when absent), "legacy", or "modern" for anything else.
std::string normalize_cut_mode(const std::optional<std::string>& cut_mode);

// Per printer, in order: connected when its port opens (the plain check) or
// when it answers the status query (the probed check). A reachable printer
// leaves cool-down.
std::vector<PrinterPortStatus> printer_port_status(const SerialDeviceDir& dir, const std::vector<PrinterEntry>& printers,
                                                   CooldownTable& cooldowns = printer_cooldowns());
std::vector<PrinterPortStatus> printer_port_status_probed(const SerialDeviceDir& dir,
                                                          const std::vector<PrinterEntry>& printers,
                                                          CooldownTable& cooldowns = printer_cooldowns());
// Printers just found by detection: connected, nothing opened.
std::vector<PrinterPortStatus> detected_port_status(const std::vector<PrinterEntry>& printers);

// A serial port as the interface lists it: "ttyUSB0 (USB VID:0403
// PID:6001)" for a USB port, the bare name otherwise.
std::string serial_port_text(const platform::SerialPortInfo& port);
// Every serial port of the folder so; empty when they cannot be listed.
std::vector<std::string> serial_port_names(const SerialDeviceDir& dir);

}  // namespace hardware::printer
