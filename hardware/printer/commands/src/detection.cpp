/*
 * Prints a test page on one port, or scans the serial ports for printers that answer a status
 * query. The scan works through ports and speeds, collects one entry for each printer found, gives
 * the entries their roles and only then takes the configuration lock to store and save them. A
 * port that cannot be opened counts as one without a printer, so one bad port does not end the
 * scan.
 */
#include "detection.h"

#include <array>

#include "hardware/printer/layouts/printer_text.h"
#include "printers/printer_log.h"

namespace hardware::printer {
namespace {

// The order decides the result: a printer that answers at several speeds is recorded at the
// earliest one here.
constexpr std::array<std::uint32_t, 5> kDetectionSpeeds = {57600, 9600, 115200, 19200, 38400};

// The port and speed are printed in the largest size, so the paper itself shows which setting
// worked. Each style is switched back before the next part, because the printer keeps it until
// told otherwise.
std::string probe_test_page(std::string_view port, std::uint32_t baud_rate, const platform::Clock& clock) {
  std::string page;
  push_initialize(page);
  push_alignment(page, Alignment::centre);
  push_emphasis(page, true);
  push_character_size(page, CharacterSize::double_size);
  push_encoded_line(page, "PRINTER TEST");
  push_character_size(page, CharacterSize::normal);
  push_emphasis(page, false);
  push_encoded_line(page, "");
  push_emphasis(page, true);
  push_character_size(page, CharacterSize::quad);
  push_encoded_line(page, port);
  push_encoded_line(page, std::to_string(baud_rate));
  push_character_size(page, CharacterSize::normal);
  push_emphasis(page, false);
  push_encoded_line(page, "");
  push_encoded_line(page, clock.format_korea("%Y-%m-%d %H:%M:%S"));
  for (int i = 0; i < 3; ++i) push_encoded_line(page, "");
  // The probe knows nothing of the port's configured cut mode: a partial
  // cut (GS V 1) is what every printer here understands.
  page += "\x1d\x56\x01";
  return page;
}

// Whether a printer answers the status query on `port` at `baud_rate`; none
// when the port does not open at that speed.
std::optional<bool> answers_status_query(const SerialDeviceDir& dir, const std::string& port,
                                         std::uint32_t baud_rate) {
  auto opened = open_printer_port(dir, port, baud_rate);
  if (!opened) return std::nullopt;
  printer_log("스캔 중: " + port + " @ " + std::to_string(baud_rate) + "bps");
  return query_printer_status(*opened);  // the port closes on return
}

}  // namespace

void propose_printer_roles(std::vector<PrinterEntry>& found) {
  if (found.size() < 2) return;  // one printer prints everything
  for (std::size_t i = 0; i < found.size(); ++i) {
    found[i].receipt = i == 0;
    found[i].kitchen = i != 0;
  }
}

platform::Result<std::string> probe_printer(const SerialDeviceDir& dir, const platform::Clock& clock,
                                            std::string_view port, std::uint32_t baud_rate) {
  auto opened = open_printer_port(dir, port, baud_rate);
  if (!opened) return platform::Error{opened.error()};
  if (auto written = opened->write_all(probe_test_page(port, baud_rate, clock)); !written) {
    return platform::Error{"Write error: " + written.error()};
  }
  if (auto flushed = opened->flush(); !flushed) return platform::Error{"Flush error: " + flushed.error()};
  return std::string(port) + "@" + std::to_string(baud_rate) + " 출력 성공";
}

PrinterStatus auto_detect_printer(commands::Application& app, PrinterConfigState& state, const SerialDeviceDir& dir) {
  std::vector<PrinterEntry> found;
  // A folder that cannot be listed is treated as one without ports and ends in the "not found"
  // answer below.
  const auto ports = platform::list_serial_ports_in(dir.path);
  for (const auto& port : ports ? *ports : std::vector<platform::SerialPortInfo>{}) {
    for (const std::uint32_t speed : kDetectionSpeeds) {
      // An empty optional also differs from true, so a port that did not open and a printer that
      // stayed silent both move on to the next speed.
      if (answers_status_query(dir, port.name, speed) != true) continue;
      printer_log("감지 성공: " + port.name + " @ " + std::to_string(speed) + "bps");
      found.push_back(PrinterEntry{.port = port.name, .baud_rate = speed});
      // Stopping at the first answer keeps a port from being entered twice.
      break;
    }
  }
  if (found.empty()) {
    // The leading true is the enabled flag of the answer; it does not follow the switch in the
    // configuration.
    return PrinterStatus{true, false, {}, "프린터를 찾을 수 없습니다. COM 포트와 연결 상태를 확인해주세요."};
  }
  propose_printer_roles(found);
  // Replacing the list and saving it happen under one lock, so memory and file change together for
  // whoever else takes it.
  std::lock_guard lock(state.lock);
  state.config.printers = found;
  save_printer_config(app, state.config);
  return PrinterStatus{true, true, detected_port_status(found), std::nullopt};
}

}  // namespace hardware::printer
