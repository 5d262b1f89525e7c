/*
 * Checks the slip both as raw bytes and as decoded text. The first test spells out each command
 * and EUC-KR byte without the shared constants, so a mistake in those cannot hide; the others
 * cover absent and empty input and control bytes.
 */
#include <gtest/gtest.h>

#include "hardware/printer/layouts/layouts.h"
#include "layout_test_support.h"

namespace hardware::printer {
namespace {

using namespace test;

std::string from_hex(std::string_view hex) {
  std::string bytes;
  // Each byte is two hex digits and one separator, hence the step of three: "1b 40 " gives 1B and
  // 40. A doubled blank would shift the pairs after it.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 3) bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

// The whole slip, byte for byte.
TEST(OrderNumberSlip, KoreanStoreNameAndOrderNumber) {
  const std::string expected = from_hex(
      "1b 40 1b 61 01 1b 45 01 "
      "b9 cc b7 bc b7 e9 b5 e5 0d 0a "                                      // 미렐룬드
      "1b 45 00 0d 0a "
      "c1 d6 20 b9 ae 20 b9 f8 20 c8 a3 0d 0a 0d 0a "                       // 주 문 번 호
      "1b 45 01 1d 21 33 41 2d 34 32 0d 0a 1d 21 00 1b 45 00 0d 0a "
      "32 30 32 35 2d 30 33 2d 30 37 20 30 38 3a 30 35 3a 30 39 0d 0a 0d 0a "  // 2025-03-07 08:05:09
      "c0 bd b7 e1 b0 a1 20 c1 d8 ba f1 b5 c7 b8 e9 20 b9 f8 c8 a3 b8 a6 20 "
      "ba d2 b7 af b5 e5 b8 b3 b4 cf b4 d9 0d 0a "                          // 음료가 준비되면 번호를 불러드립니다
      "0d 0a 0d 0a 0d 0a 0d 0a ");
  // 08:05 in Korea is 23:05 UTC on 6 March, so a slip dated in UTC would fail here.
  EXPECT_EQ(build_order_number_slip("미렐룬드", "A-42", korea_clock(2025, 3, 7, 8, 5, 9)), expected);
}

TEST(OrderNumberSlip, AbsentAndEmptyStoreNamesAndAnEmptyOrderNumber) {
  const std::string tail = EMPTY + L("2025-03-07 08:05:09") + EMPTY + L("음료가 준비되면 번호를 불러드립니다") + EMPTIES(4);
  EXPECT_EQ(as_text(build_order_number_slip(std::nullopt, "17", korea_clock(2025, 3, 7, 8, 5, 9))),
            INIT + CENTRE + BOLD + L("Mirelund Coffee") + BOLD_OFF + EMPTY + L("주 문 번 호") + EMPTY + BOLD +
                SIZE_QUAD + L("17") + SIZE_NORMAL + BOLD_OFF + tail);
  // An empty name is not an absent one: it prints a blank line, where nullopt prints the default
  // name.
  EXPECT_EQ(as_text(build_order_number_slip("", "", korea_clock(2025, 3, 7, 8, 5, 9))),
            INIT + CENTRE + BOLD + EMPTY + BOLD_OFF + EMPTY + L("주 문 번 호") + EMPTY + BOLD + SIZE_QUAD + EMPTY +
                SIZE_NORMAL + BOLD_OFF + tail);
}

// An order number is text from outside: it may not cut the paper or open the drawer.
TEST(OrderNumberSlip, OrderNumberCannotCarryPrinterCommands) {
  const std::string slip = build_order_number_slip(std::nullopt, "12\x1d" "V\x01\x1bp", korea_clock(2025, 3, 7, 8, 5, 9));
  // The three control bytes each become one blank, which leaves V and p as plain characters.
  EXPECT_NE(slip.find(SIZE_QUAD + "12 V  p\r\n"), std::string::npos);
  EXPECT_EQ(slip.find("\x1dV"), std::string::npos);
}

}  // namespace
}  // namespace hardware::printer
