#include <gtest/gtest.h>

#include "document.h"
#include "hardware/printer/layouts/layouts.h"
#include "layout_test_support.h"

namespace hardware::printer {
namespace {

using namespace test;

const std::string kItemSeparator = L("- - - - - - - - - - - - - - - - - - - - - ");

KitchenTicketLayout all_hidden() {
  return {TicketSize::hide, TicketSize::hide, TicketSize::hide, TicketSize::hide, TicketSize::hide, TicketSize::hide,
          false};
}

TEST(KitchenTicketLayout, DefaultLayoutPrintsEveryElement) {
  KitchenTicketData t;
  t.order_number = "A-42";
  t.store_name = "미렐룬드";  // never printed on a kitchen ticket
  t.order_type = "[포장]";
  t.customer_name = "김하늘";
  t.customer_phone = "010-****-5678";
  t.pickup_eta = "15분 후 도착 예정";
  t.customer_request = "얼음 적게\n빨대 빼주세요";
  t.items = {{"[ICE] 아메리카노", 2, " 샷 추가 \r\n\r\n  시럽 덜 달게"}, {"크루아상", 1, std::nullopt}, {"라떼", 12, "  \n "}};
  const std::string expected =
      INIT +
      CENTRE + BOLD + SIZE_DOUBLE + L("[ 주방 주문 ]") + SIZE_NORMAL + BOLD_OFF + EMPTY +
      CENTRE + BOLD + SIZE_DOUBLE + L("[포장]") + SIZE_NORMAL + BOLD_OFF + EMPTY +
      CENTRE + BOLD + L("[ 15분 후 도착 예정 ]") + BOLD_OFF + EMPTY +
      LEFT + SEPARATOR +
      CENTRE + BOLD + L("김하늘") + BOLD_OFF + L("010-****-5678") + LEFT + SEPARATOR +
      BOLD + SIZE_TALL + L("[ICE] 아메리카노 x2") + SIZE_NORMAL + BOLD_OFF +
      BOLD + SIZE_DOUBLE + L("  → 샷 추가") + L("  → 시럽 덜 달게") + SIZE_NORMAL + BOLD_OFF +
      kItemSeparator +
      BOLD + SIZE_TALL + L("크루아상 x1") + SIZE_NORMAL + BOLD_OFF +
      kItemSeparator +
      // Options of blank lines only: the size commands around no lines.
      BOLD + SIZE_TALL + L("라떼 x12") + SIZE_NORMAL + BOLD_OFF + BOLD + SIZE_DOUBLE + SIZE_NORMAL + BOLD_OFF +
      SEPARATOR +
      LEFT + BOLD + L("[ 요청사항 ]") + L("얼음 적게\n빨대 빼주세요") + BOLD_OFF + SEPARATOR +
      CENTRE + BOLD + SIZE_QUAD + L("A-42") + SIZE_NORMAL + BOLD_OFF + EMPTY +
      CENTRE + SIZE_TALL + L("14:05:09") + SIZE_NORMAL +
      LEFT + EMPTIES(4);
  EXPECT_EQ(as_text(build_kitchen_ticket(t, KitchenTicketLayout{}, korea_clock(2025, 3, 14, 14, 5, 9))), expected);
}

TEST(KitchenTicketLayout, EveryElementHiddenLeavesItemsAndOrderNumberAtNormalSize) {
  KitchenTicketData t;
  t.order_number = "7";
  t.ticket_title = "주방";
  t.order_type = "[매장]";
  t.items = {{"라떼", 0, "샷 추가"}};
  const std::string expected = INIT + LEFT + BOLD + SIZE_NORMAL + L("라떼 x0") + SIZE_NORMAL + BOLD_OFF +
                               CENTRE + BOLD + SIZE_NORMAL + L("7") + SIZE_NORMAL + BOLD_OFF + EMPTY +
                               LEFT + EMPTIES(4);
  EXPECT_EQ(as_text(build_kitchen_ticket(t, all_hidden(), korea_clock(2025, 3, 14, 9, 0, 0))), expected);
}

TEST(KitchenTicketLayout, EmptyTextsAreAbsentExceptTheTitle) {
  KitchenTicketData t;
  t.order_number = "";
  t.ticket_title = "";
  t.order_type = "";
  t.customer_name = "";
  t.customer_phone = "";
  t.pickup_eta = "";
  t.customer_request = "";
  KitchenTicketLayout layout;
  layout.title_size = TicketSize::normal;
  layout.time_size = TicketSize::hide;
  // No items and no customer: the separators stand one after the other.
  const std::string expected = INIT + CENTRE + BOLD + SIZE_NORMAL + EMPTY + SIZE_NORMAL + BOLD_OFF + EMPTY +
                               LEFT + SEPARATOR + SEPARATOR +
                               CENTRE + BOLD + SIZE_QUAD + EMPTY + SIZE_NORMAL + BOLD_OFF + EMPTY +
                               LEFT + EMPTIES(4);
  EXPECT_EQ(as_text(build_kitchen_ticket(t, layout, korea_clock(2025, 3, 14, 9, 0, 0))), expected);
}

TEST(KitchenTicketLayout, PhoneAloneAndQuadTime) {
  KitchenTicketData t;
  t.order_number = "12";
  t.customer_phone = "010-****-5678";
  KitchenTicketLayout layout = all_hidden();
  layout.show_separator = true;
  layout.time_size = TicketSize::quad;
  const std::string expected = INIT + LEFT + SEPARATOR + CENTRE + L("010-****-5678") + LEFT + SEPARATOR + SEPARATOR +
                               CENTRE + BOLD + SIZE_NORMAL + L("12") + SIZE_NORMAL + BOLD_OFF + EMPTY +
                               CENTRE + SIZE_QUAD + L("23:59:59") + SIZE_NORMAL + LEFT + EMPTIES(4);
  EXPECT_EQ(as_text(build_kitchen_ticket(t, layout, korea_clock(2025, 3, 14, 23, 59, 59))), expected);
}

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The longest order the interface takes (200 lines, each with three
// options, in the default layout's double height and double size) prints
// whole: every item line, and a long request as it was sent. A line break in
// a one-line field (a name) prints as a blank.
TEST(KitchenTicketLayout, ALongOrderPrintsEveryLine) {
  KitchenTicketData t;
  t.order_number = "A-120";
  for (int i = 1; i <= 200; ++i) t.items.push_back({"메뉴" + std::to_string(i), 1, "샷 추가\n얼음 적게\n시럽"});
  t.items[0].name = "아이스\r\n라떼";
  std::string request;
  for (int i = 0; i < 1000; ++i) request += i % 100 == 99 ? "\n" : "요";
  t.customer_request = request;
  const std::string text = as_text(build_kitchen_ticket(t, KitchenTicketLayout{}, korea_clock(2025, 3, 14, 9, 0, 0)));
  EXPECT_EQ(count_of(text, " x1\r\n"), 200u);
  EXPECT_NE(text.find(L("메뉴200 x1")), std::string::npos);
  EXPECT_NE(text.find(L("아이스  라떼 x1")), std::string::npos);
  EXPECT_NE(text.find(L(request)), std::string::npos);
  EXPECT_EQ(count_of(text, "→ 시럽"), 200u);
  EXPECT_EQ(text.find(kCutMark), std::string::npos);
  EXPECT_TRUE(text.ends_with(L("A-120") + SIZE_NORMAL + BOLD_OFF + EMPTY + CENTRE + SIZE_TALL + L("09:00:00") +
                             SIZE_NORMAL + LEFT + EMPTIES(4)));
}

// A document never costs more than its bounds, in bytes (characters EUC-KR
// lacks take 9 bytes each) or in paper lines: it is cut at the line that
// reaches them, and the paper says so before the feed for the cut.
TEST(KitchenTicketLayout, ADocumentBeyondItsBoundsIsCutWithAMark) {
  KitchenTicketData emoji;
  emoji.order_number = "E-1";
  std::string name;
  for (int i = 0; i < 300; ++i) name += "😀";
  for (int i = 0; i < 100; ++i) emoji.items.push_back({name, 1, std::nullopt});
  // A line break costs one byte and one paper line.
  KitchenTicketData many;
  many.order_number = "M-1";
  many.items = {{"라떼", 1, std::nullopt}};
  many.customer_request = std::string(5000, '\n');
  for (const auto* t : {&emoji, &many}) {
    SCOPED_TRACE(t->order_number);
    const std::string document = build_kitchen_ticket(*t, KitchenTicketLayout{}, korea_clock(2025, 3, 14, 9, 0, 0));
    EXPECT_LE(document.size(), kDocumentByteBound);
    EXPECT_LE(count_of(document, "\n"), kDocumentLineBound);
    const std::string text = as_text(document);
    EXPECT_TRUE(text.starts_with(INIT + CENTRE + BOLD + SIZE_DOUBLE + L("[ 주방 주문 ]"))) << text.substr(0, 40);
    // The order number, which comes after the items, stands under the mark.
    EXPECT_TRUE(text.ends_with(SIZE_NORMAL + BOLD_OFF + LEFT + L(kCutMark) + BOLD + L("주문번호 " + t->order_number) +
                               BOLD_OFF + EMPTIES(4)))
        << text.substr(text.size() - 80);
  }
  // The line that reaches the bound is cut to what still fits, not dropped.
  const std::string emoji_document = build_kitchen_ticket(emoji, KitchenTicketLayout{}, korea_clock(2025, 3, 14, 9, 0, 0));
  EXPECT_GT(emoji_document.size(), kDocumentByteBound - 400);
}

// The paper bound counts paper as it prints: a line in double height takes
// two lines of paper and one in quadruple size four, and a character EUC-KR
// lacks is as wide as its "&#NNNN;" reference. A ticket of short items in
// quadruple size, one of options in emoji in double size and an order number
// of emoji, each within the byte bound or cut by it, stop at the paper bound.
TEST(KitchenTicketLayout, ThePaperBoundCountsPaperAsItPrints) {
  KitchenTicketData quad_items;
  quad_items.order_number = "Q-1";
  for (int i = 0; i < 1500; ++i) quad_items.items.push_back({"A", 1, std::nullopt});
  KitchenTicketLayout quad = all_hidden();
  quad.menu_size = TicketSize::quad;
  KitchenTicketData emoji_options;
  emoji_options.order_number = "E-1";
  std::string emoji_option;
  for (int i = 0; i < 100; ++i) emoji_option += "😀";
  for (int i = 0; i < 60; ++i) emoji_options.items.push_back({"A", 1, emoji_option});
  std::string emoji_number;
  for (int i = 0; i < 30000; ++i) emoji_number += "😀";
  const auto clock = korea_clock(2025, 3, 14, 9, 0, 0);
  const std::pair<const char*, std::string> documents[] = {
      {"quad items", build_kitchen_ticket(quad_items, quad, clock)},
      {"emoji options in double size", build_kitchen_ticket(emoji_options, KitchenTicketLayout{}, clock)},
      {"emoji order number", build_order_number_slip(std::nullopt, emoji_number, clock)},
  };
  for (const auto& [what, document] : documents) {
    SCOPED_TRACE(what);
    EXPECT_LE(paper_fed(document), kDocumentLineBound);
    EXPECT_GT(paper_fed(document), kDocumentLineBound - 40) << "cut where the bound is reached, not before";
    EXPECT_NE(as_text(document).find(kCutMark), std::string::npos);
  }
}

}  // namespace
}  // namespace hardware::printer
