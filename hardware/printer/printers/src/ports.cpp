/*
 * Opens serial ports for jobs and status checks, and turns saved printer settings into the values
 * that are used and shown. A job opens its port with the printer's own flow control, while status
 * checks open without any. The two checks that touch ports go through the printers one after
 * another and clear the cool-down of those they reach: one accepts a successful open, the other
 * wants an answer from the printer.
 */
#include "printers/ports.h"

#include <cstdio>
#include <thread>

#include "platform/text.h"
#include "printers/targets.h"

namespace hardware::printer {
namespace {

using namespace std::chrono_literals;

// Both open paths end here, so their errors share one wording, with the port name as the caller
// gave it.
platform::Result<platform::SerialPort> open_port(const SerialDeviceDir& dir, std::string_view port,
                                                 std::uint32_t baud_rate, platform::FlowControl flow) {
  auto opened = platform::SerialPort::open(dir.path, port, {baud_rate, flow, kPortTimeout});
  if (!opened) return platform::Error{"프린터 연결 실패 (" + std::string(port) + "): " + opened.error()};
  return opened;
}

// Fills in what absent settings mean: no receipts, kitchen on, both cuts. The drain and flow
// settings are passed on as saved, not as a job would apply them.
PrinterPortStatus port_status(const PrinterEntry& printer, bool connected) {
  return {printer.port,
          printer.baud_rate,
          connected,
          printer.receipt.value_or(false),
          normalize_cut_mode(printer.cut_mode),
          printer.kitchen.value_or(true),
          printer.flow_control,
          printer.drain_factor,
          printer.min_drain_ms};
}

}  // namespace

platform::Result<platform::SerialPort> open_printer_port(const SerialDeviceDir& dir, std::string_view port,
                                                         std::uint32_t baud_rate) {
  return open_port(dir, port, baud_rate, platform::FlowControl::none);
}

platform::Result<platform::SerialPort> open_job_port(const SerialDeviceDir& dir, const PrinterEntry& printer) {
  return open_port(dir, printer.port, printer.baud_rate, job_flow_control(printer.flow_control));
}

// Anything unknown, including an empty text or one with spaces around it, means software flow
// control, the same as an absent setting.
platform::FlowControl job_flow_control(const std::optional<std::string>& flow_control) {
  const std::string text = platform::ascii_lower(flow_control.value_or("software"));
  if (text == "off" || text == "none") return platform::FlowControl::none;
  if (text == "rtscts" || text == "rts_cts" || text == "hardware") return platform::FlowControl::hardware;
  return platform::FlowControl::software;
}

// Blocks for up to about 600 ms after the write when the printer stays silent: a 100 ms pause,
// then a read limited to 500 ms.
bool query_printer_status(platform::SerialPort& port) {
  port.set_timeout(500ms);
  if (!port.write_all("\x10\x04\x01")) return false;
  (void)port.flush();
  std::this_thread::sleep_for(100ms);
  // The value of the byte is not looked at; its arrival alone is the answer.
  const bool answered = port.read_exact(1).ok();
  port.set_timeout(kPortTimeout);
  return answered;
}

std::string normalize_cut_mode(const std::optional<std::string>& cut_mode) {
  const std::string text = platform::ascii_lower(cut_mode.value_or("both"));
  return text == "both" || text == "legacy" ? text : "modern";
}

std::vector<PrinterPortStatus> printer_port_status(const SerialDeviceDir& dir, const std::vector<PrinterEntry>& printers,
                                                   CooldownTable& cooldowns) {
  std::vector<PrinterPortStatus> out;
  for (const auto& printer : printers) {
    const bool connected = open_printer_port(dir, printer.port, printer.baud_rate).ok();  // closed at once
    // The label must be the same one the job used when it started the cool-down, or the printer
    // would stay excluded.
    if (connected) cooldowns.clear(printer_label(printer));
    out.push_back(port_status(printer, connected));
  }
  return out;
}

std::vector<PrinterPortStatus> printer_port_status_probed(const SerialDeviceDir& dir,
                                                          const std::vector<PrinterEntry>& printers,
                                                          CooldownTable& cooldowns) {
  std::vector<PrinterPortStatus> out;
  for (const auto& printer : printers) {
    bool answered = false;
    if (auto port = open_printer_port(dir, printer.port, printer.baud_rate)) answered = query_printer_status(*port);
    // A port that opens but stays silent keeps its cool-down, since an adapter can be present with
    // the printer switched off.
    if (answered) cooldowns.clear(printer_label(printer));
    out.push_back(port_status(printer, answered));
  }
  return out;
}

// Opens nothing and leaves cool-downs alone; the caller vouches that these printers are there.
std::vector<PrinterPortStatus> detected_port_status(const std::vector<PrinterEntry>& printers) {
  std::vector<PrinterPortStatus> out;
  for (const auto& printer : printers) out.push_back(port_status(printer, true));
  return out;
}

std::string serial_port_text(const platform::SerialPortInfo& port) {
  if (port.kind != platform::SerialPortKind::usb) return port.name;
  // The text takes 25 bytes with its terminator for four-digit ids, and 33 even if both ids had
  // eight digits.
  char ids[40];
  std::snprintf(ids, sizeof ids, " (USB VID:%04X PID:%04X)", port.usb_vendor_id, port.usb_product_id);
  return port.name + ids;
}

std::vector<std::string> serial_port_names(const SerialDeviceDir& dir) {
  const auto ports = platform::list_serial_ports_in(dir.path);
  // A failed listing looks the same to the caller as a machine without ports.
  if (!ports) return {};
  std::vector<std::string> names;
  for (const auto& port : *ports) names.push_back(serial_port_text(port));
  return names;
}

}  // namespace hardware::printer
