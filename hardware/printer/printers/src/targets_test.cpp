/*
 * Tests labels and target selection with tables of configured printers and the expected result.
 * The kitchen cases compare the log text as well, since a dropped duplicate or a fallback to all
 * printers shows there. No device is opened; the entries are plain values.
 */
#include "printers/targets.h"

#include <gtest/gtest.h>

namespace {

using namespace hardware::printer;

// Marks left out stay unset, which differs from false: unset excludes a printer from receipts
// among several, but not from kitchen tickets.
PrinterEntry printer(std::string port, std::uint32_t baud, std::optional<bool> receipt = {},
                     std::optional<bool> kitchen = {}) {
  PrinterEntry p;
  p.port = std::move(port);
  p.baud_rate = baud;
  p.receipt = receipt;
  p.kitchen = kitchen;
  return p;
}

// Keeps the port's own case, unlike printer_label(), so COM3 and com3 reveal which duplicate
// survived.
std::vector<std::string> labels(const std::vector<PrinterEntry>& printers) {
  std::vector<std::string> out;
  for (const auto& p : printers) out.push_back(p.port + "@" + std::to_string(p.baud_rate));
  return out;
}

const std::string kNoReceiptPrinter =
    "영수증 출력 대상 프린터가 지정되지 않았습니다. 프린터 설정에서 출력할 프린터를 체크하세요.";

TEST(PrinterLabel, UpperCasesAsciiLettersOnly) {
  EXPECT_EQ(printer_label(printer("com3", 9600)), "COM3@9600");
  EXPECT_EQ(printer_label(printer("com4", 115200)), "COM4@115200");
  EXPECT_EQ(printer_label("프린터a", 0), "프린터A@0");
}

// The first case sends receipts to a lone printer marked false. Two unmarked printers give the
// error, as does an empty list.
TEST(ReceiptTargets, ALonePrinterTakesEverythingAmongSeveralOnlyMarkedOnes) {
  struct Case {
    std::vector<PrinterEntry> configured;
    std::vector<std::string> targets;  // empty: the error text
  } cases[] = {
      {{printer("COM1", 9600, false)}, {"COM1@9600"}},
      {{printer("COM1", 9600), printer("COM3", 9600)}, {}},
      {{printer("COM1", 9600, false), printer("COM3", 9600, true), printer("COM4", 9600, true)},
       {"COM3@9600", "COM4@9600"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    const auto targets = receipt_targets(c.configured);
    if (c.targets.empty()) {
      ASSERT_FALSE(targets);
      EXPECT_EQ(targets.error(), kNoReceiptPrinter);
    } else {
      ASSERT_TRUE(targets);
      EXPECT_EQ(labels(*targets), c.targets);
    }
  }
}

// In the second case all three printers are marked false, so nothing is selected and the full list
// is used. There com1 repeats COM1 and is dropped, which is why the duplicate message precedes the
// fallback message. A trailing space makes a different port, and an empty list stays empty without
// a log line.
TEST(KitchenTargets, MarkedPrintersOnePerPortElseEveryPrinter) {
  struct Case {
    std::vector<PrinterEntry> configured;
    std::vector<std::string> targets;
    std::string log;
  } cases[] = {
      {{printer("COM1", 9600, {}, false), printer("COM3", 9600)}, {"COM3@9600"}, ""},
      {{printer("COM1", 9600, {}, false), printer("COM3", 9600, {}, false), printer("com1", 19200, {}, false)},
       {"COM1@9600", "COM3@9600"},
       "[프린터] 주방 티켓: com1 중복 등록(보레이트 9600/19200) — 1회만 출력\n"
       "[프린터] 주방 티켓 출력 대상이 0대 — 주문서 유실 방지를 위해 전체 프린터로 출력\n"},
      {{printer("COM3", 9600), printer("com3", 19200, true)},
       {"com3@19200"},
       "[프린터] 주방 티켓: com3 중복 등록(보레이트 9600/19200) — 1회만 출력\n"},
      {{printer("COM3", 9600, true), printer("com3", 19200, true), printer("COM3", 38400)},
       {"COM3@9600"},
       "[프린터] 주방 티켓: com3 중복 등록(보레이트 9600/19200) — 1회만 출력\n"
       "[프린터] 주방 티켓: COM3 중복 등록(보레이트 9600/38400) — 1회만 출력\n"},
      {{printer("COM1", 9600), printer("COM1 ", 9600)}, {"COM1@9600", "COM1 @9600"}, ""},
      {{printer("COM2", 9600), printer("COM1", 9600), printer("com2", 9600, true)},
       {"com2@9600", "COM1@9600"},
       "[프린터] 주방 티켓: com2 중복 등록(보레이트 9600/9600) — 1회만 출력\n"},
      {{}, {}, ""},
  };
  for (const auto& c : cases) {
    // Capturing starts afresh for each case, so an empty expected log proves that nothing was
    // written.
    testing::internal::CaptureStderr();
    const auto targets = kitchen_targets(c.configured);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
    EXPECT_EQ(labels(targets), c.targets);
  }
}

}  // namespace
