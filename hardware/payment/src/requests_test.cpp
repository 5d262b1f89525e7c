/*
 * Pins the exact text of payment requests, in which '^' separates 37 slots counted from 0. Whole
 * texts are compared where every slot matters; elsewhere the text is split again and single slots
 * are looked at. Some expectations are themselves assembled by build_kicc_request, so the literal
 * texts are what hold the number and place of the separators. The last tests cover the date cut,
 * the text encoding and the checks on values that go into slots.
 */
#include "payment/requests.h"

#include <gtest/gtest.h>

namespace {

namespace payment = hardware::payment;

// The slots of a request text.
std::vector<std::string> slots(const std::string& request) {
  // Starting with one empty slot makes n separators give n + 1 slots, so an empty text is one slot
  // and trailing empty slots are counted.
  std::vector<std::string> out(1);
  for (char c : request) {
    if (c == '^') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// The request with exactly these slots filled, the others empty.
std::string with_slots(std::vector<std::pair<std::size_t, std::string>> filled) {
  // This uses the library's own assembler, so comparing against it proves which slot a value lands
  // in but not the separators themselves.
  return payment::build_kicc_request(filled);
}

// A missing instalment and an instalment of 0 both give "00". Two digits are a minimum width, not
// a cut: 3 becomes "03" while 100 stays "100".
TEST(CardApprovalRequest, CarriesAmountAndInstalmentOfAtLeastTwoDigits) {
  struct Case {
    std::uint32_t amount;
    std::optional<std::uint32_t> installment;
    const char* months;
  } cases[] = {{15000, std::nullopt, "00"}, {0, 0, "00"}, {1, 3, "03"}, {1, 12, "12"}, {1, 100, "100"}};
  for (const auto& c : cases) {
    EXPECT_EQ(payment::build_card_approval_request(c.amount, c.installment),
              with_slots({{0, "D1"}, {2, std::to_string(c.amount)}, {3, c.months}, {11, "90"}, {12, "A"}}));
  }
  // Written out in full to check the assembler too: 12 separators up to "A" and 24 after it make
  // 37 slots.
  EXPECT_EQ(payment::build_card_approval_request(15000, std::nullopt),
            "D1^^15000^00^^^^^^^^90^A^^^^^^^^^^^^^^^^^^^^^^^^");
}

TEST(EasyPayRequest, PutsTheBarcodeAndTheConnectIdentifiersInTheirSlots) {
  EXPECT_EQ(payment::build_easy_pay_request(1000, std::nullopt, std::nullopt),
            with_slots({{0, "D1"}, {2, "1000"}, {3, "00"}, {9, "NNNNNNNN"}, {11, "30"}, {12, "A"}, {17, "FRNM=SICL#"}}));
  auto with_barcode = slots(payment::build_easy_pay_request(
      500, std::string_view("8800123412341234"), payment::NaverpayConnectIdentifiers{"M-1", "T_2"}));
  // A barcode turns slot 11 from "30" into "20".
  EXPECT_EQ(with_barcode[11], "20");
  // Each pair ends with its own '#', the last one included, which is why
  // is_valid_connect_identifier refuses a '#' inside an identifier.
  EXPECT_EQ(with_barcode[17], "FRNM=SICL#NPAY_CONNECT_MERCHANT_ID=M-1#NPAY_CONNECT_TERMINAL_ID=T_2#");
  EXPECT_EQ(with_barcode[21], "B8800123412341234");
  EXPECT_EQ(with_barcode.size(), 37u);
  // An EMV QR code goes as the hex of "B" and the code.
  EXPECT_EQ(slots(payment::build_easy_pay_request(1, std::string_view("hQVDUFYx"), std::nullopt))[21],
            "$426851564455465978");
  // The QR prefix is matched by case: in lower case the same letters are an ordinary barcode, sent
  // as "B" and the text instead of '$' and hex.
  EXPECT_EQ(slots(payment::build_easy_pay_request(1, std::string_view("hqvdufy1"), std::nullopt))[21], "Bhqvdufy1");
}

// Both forms carry the date in slot 4 and the approval number in slot 5. The easy pay form also
// fills slot 9, slot 17 and, with the transaction number, slot 19.
TEST(CancelRequests, FollowTheTwoFormsOfACancellation) {
  EXPECT_EQ(payment::build_card_cancel_request("30871925", "240517103000", 15000),
            "D4^^15000^00^240517^30871925^^^^^^30^A^^^^^^^^^^^^^^^^^^^^^^^^");
  EXPECT_EQ(payment::build_easy_pay_cancel_request("30871925", "TX20240517001", "240517103000", 15000),
            "D4^^15000^00^240517^30871925^^^^NNNNNNNN^^30^A^^^^^FRNM=SICL#^^TX20240517001^^^^^^^^^^^^^^^^^");
  EXPECT_EQ(slots(payment::build_card_cancel_request("1", "0517", 0))[4], "0517");
  // An amount of zero is written as "0"; the slot is not left empty.
  EXPECT_EQ(slots(payment::build_card_cancel_request("1", "0517", 0))[2], "0");
}

// The cut is made at byte 6 only if a UTF-8 character ends there; otherwise the whole text is
// kept, as is a text of six bytes or fewer.
TEST(ApprovalDate, TakesSixBytesUnlessThatCutsACharacter) {
  EXPECT_EQ(payment::approval_date("240517103000"), "240517");
  EXPECT_EQ(payment::approval_date("240517"), "240517");
  EXPECT_EQ(payment::approval_date("0517"), "0517");
  EXPECT_EQ(payment::approval_date("2405\xEC\x9B\x94" "17"), "2405\xEC\x9B\x94" "17");  // 월 spans bytes 5 to 7
  // Here the character fills bytes 3 to 5, so the cut after "1" falls between characters.
  EXPECT_EQ(payment::approval_date("24\xEC\x9B\x94" "1712"), "24\xEC\x9B\x94" "1");
}

TEST(CashReceiptRequests, MapTheirCodesAndIgnoreWhatTheFormDoesNotCarry) {
  EXPECT_EQ(payment::build_cash_receipt_request(5000, "00"), "B1^00^5000^^^^^^^^^30^A" + std::string(24, '^'));
  // The purpose is compared as exact text, neither trimmed nor read as a number, so "1" and " 01"
  // fall back to "00" like an unknown code.
  for (const char* purpose : {"00", "1", "001", "", " 01", "02"}) {
    EXPECT_EQ(slots(payment::build_cash_receipt_request(1, std::string(purpose)))[1], "00") << purpose;
  }
  EXPECT_EQ(slots(payment::build_cash_receipt_request(1, std::string("01")))[1], "01");

  payment::CashReceiptCancellation regular{"87650321", "240517103000", 5000, "1", "01", std::nullopt, std::nullopt};
  EXPECT_EQ(payment::build_cash_receipt_cancel_request(regular),
            "B2^01^5000^1^240517^87650321^^^^NNNNNNNN^^30^A" + std::string(24, '^'));
  // With the optional fields absent, the purpose falls back to "00", the reason to "1", and slot
  // 26 stays empty.
  payment::CashReceiptCancellation bare{"1", "240517", 1, {}, {}, {}, {}};
  auto b2 = slots(payment::build_cash_receipt_cancel_request(bare));
  EXPECT_EQ(b2[0], "B2");
  EXPECT_EQ(b2[1], "00");
  EXPECT_EQ(b2[3], "1");
  EXPECT_EQ(b2[26], "");
  // The voluntary form, B4, drops both the purpose "01" and the phone number given here, but keeps
  // the reason.
  payment::CashReceiptCancellation voluntary{"1", "2405", 1, "2", "01", "01012345678", "voluntary"};
  auto b4 = slots(payment::build_cash_receipt_cancel_request(voluntary));
  EXPECT_EQ(b4[0], "B4");
  EXPECT_EQ(b4[1], "00");
  EXPECT_EQ(b4[3], "2");
  EXPECT_EQ(b4[4], "2405");
  EXPECT_EQ(b4[26], "");
  // The mode is matched by case, so this spelling yields a B2, which does carry the number in slot
  // 26.
  voluntary.mode = "Voluntary";
  auto capital = slots(payment::build_cash_receipt_cancel_request(voluntary));
  EXPECT_EQ(capital[0], "B2");
  EXPECT_EQ(capital[26], "01012345678");
  // Reasons are matched whole: "12" and "1 " are not shortened to a known code but replaced by
  // "1".
  for (const char* reason : {"12", "4", "", "1 ", "01"}) {
    voluntary.reason = reason;
    EXPECT_EQ(slots(payment::build_cash_receipt_cancel_request(voluntary))[3], "1") << reason;
  }
}

// The prompt is percent-encoded from its EUC-KR bytes, two for each Hangul syllable, not from its
// UTF-8 bytes.
TEST(IdentifierInputRequest, CarriesTheTimeoutAndTheEncodedPrompt) {
  EXPECT_EQ(payment::build_identifier_input_request("전화번호를 입력해주세요", 30),
            "CR^C3^^^^30^%C0%FC%C8%AD%B9%F8%C8%A3%B8%A6%20%C0%D4%B7%C2%C7%D8%C1%D6%BC%BC%BF%E4^true" +
                std::string(29, '^'));
  EXPECT_EQ(slots(payment::build_identifier_input_request("", 0))[5], "0");
}

TEST(EncodeKiccText, KeepsUnreservedAsciiAndEscapesEveryOtherByte) {
  EXPECT_EQ(payment::encode_kicc_text("Member-No 12.3_x~"), "Member-No%2012.3_x~");
  // The emoji U+1F600 has no EUC-KR code, so it becomes the character reference &#128512; whose
  // '&', '#' and ';' are then escaped in turn.
  EXPECT_EQ(payment::encode_kicc_text("\xF0\x9F\x98\x80"), "%26%23128512%3B");
  // A raw '^' would start a new slot and shift everything after it.
  EXPECT_EQ(payment::encode_kicc_text("^&#%"), "%5E%26%23%25");
}

TEST(RequestChecks, BarcodeIdentifiersAndSlotTexts) {
  EXPECT_TRUE(payment::is_valid_payment_barcode("12345678"));
  EXPECT_TRUE(payment::is_valid_payment_barcode(std::string(512, '~')));
  EXPECT_TRUE(payment::is_valid_payment_barcode("1234#678&"));
  // Each text breaks one rule: 8 to 512 bytes, printable ASCII, no space and no '^'. The Hangul
  // case is ten bytes long, so it fails on its characters and not on its length.
  for (const std::string& bad : {std::string("1234567"), std::string(513, '1'), std::string("1234 5678"),
                                std::string("1234^5678"), std::string("1234567\x7F"), std::string("12345678\t"),
                                std::string("1234567카")}) {
    EXPECT_FALSE(payment::is_valid_payment_barcode(bad)) << bad;
  }
  EXPECT_TRUE(payment::is_valid_connect_identifier("Aa0-._"));
  EXPECT_TRUE(payment::is_valid_connect_identifier(std::string(64, 'x')));
  for (const std::string& bad : {std::string(""), std::string(65, 'x'), std::string("a/b"), std::string("a b"),
                                std::string("a#b"), std::string("가")}) {
    EXPECT_FALSE(payment::is_valid_connect_identifier(bad)) << bad;
  }
  EXPECT_TRUE(payment::is_safe_slot_text("TX 2024-05#17&카드"));
  // Slot text is refused for '^' and control characters, DEL included; spaces, '#', '&' and Hangul
  // pass.
  for (const std::string& bad : {std::string("1^2"), std::string("1\n"), std::string("\t"), std::string("a\x7F")}) {
    EXPECT_FALSE(payment::is_safe_slot_text(bad));
  }
}

}  // namespace
