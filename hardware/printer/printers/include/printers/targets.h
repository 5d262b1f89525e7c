#pragma once
// Which configured printers take a document, and the label that names a
// printer in the cool-down table (COM3@9600).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/printer/records/printer_config.h"
#include "platform/result.h"

namespace hardware::printer {

// The port upper-cased (ASCII letters only), "@", the baud rate in decimal.
std::string printer_label(std::string_view port, std::uint32_t baud_rate);
std::string printer_label(const PrinterEntry& printer);

// Receipts, reports, slips and the drawer: a lone printer takes them
// whatever its flag says; among several, those marked `receipt`. None marked
// is an error text for the command to answer.
platform::Result<std::vector<PrinterEntry>> receipt_targets(std::vector<PrinterEntry> printers);

// Kitchen tickets: the printers not marked `kitchen` false, else every
// printer (so that no ticket is lost), one per port either way.
std::vector<PrinterEntry> kitchen_targets(std::vector<PrinterEntry> printers);

// One entry per port (ASCII case-insensitive). The first entry of a port
// stays, unless a later one of the same port is a receipt printer and the
// kept one is not: then the later one takes the kept one's place.
std::vector<PrinterEntry> dedupe_kitchen_targets(std::vector<PrinterEntry> printers);

}  // namespace hardware::printer
