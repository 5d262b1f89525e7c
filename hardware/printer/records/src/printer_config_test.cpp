/*
 * Pins down how the printer records travel to and from JSON. Two readers are compared throughout:
 * the strict one used for arguments, reached through read and read_outcome, which reports the
 * first error it meets, and the lenient printer_entry_from_value, which drops bad options. Two
 * writers are compared as well: record_json_text keeps declaration order, while the functions that
 * return a Json value dump their keys sorted. The expected strings are exact, so a reordered field
 * or a reworded error makes these tests fail.
 */
#include "hardware/printer/records/printer_config.h"

#include <gtest/gtest.h>

#include "read_outcome.h"

namespace hardware::printer {
namespace {

using commands::Json;
using testing::read;
using testing::read_outcome;

// An array is matched by position and may stop after the two required elements; an object is
// matched by key, and an unknown key such as `Port` is ignored. Values are read before missing
// fields are looked for, and the missing ones are reported in declaration order, which is why `{}`
// names `port` although `baud_rate` sorts first. Unlike the stored form, a speed of 4294967296 is
// an error here, not a wrapped number.
TEST(PrinterEntryArgument, ReadsBothFormsWithTheRecordGrammar) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"({"port":"COM5","baud_rate":9600})", "ok"},
      {R"(["COM5",9600])", "ok"},
      {R"(["COM5",9600,null,null,null,null,null,null])", "ok"},
      {R"(["COM5"])", "invalid length 1, expected struct PrinterEntry with 8 elements"},
      {R"([])", "invalid length 0, expected struct PrinterEntry with 8 elements"},
      {R"(["COM5",9600,null,null,null,null,null,null,null])", "invalid length 9, expected fewer elements in array"},
      {R"({"port":"COM5"})", "missing field `baud_rate`"},
      {R"({"baud_rate":9600})", "missing field `port`"},
      {R"({})", "missing field `port`"},
      {R"({"port":"COM5","baud_rate":9600.0})", "invalid type: floating point `9600.0`, expected u32"},
      {R"({"port":"COM5","baud_rate":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      // baud_rate sorts before port, so its error is the one reported
      {R"({"port":1,"baud_rate":"9600"})", "invalid type: string \"9600\", expected u32"},
      {R"({"port":"COM5","baud_rate":9600,"min_drain_ms":-5})", "invalid value: integer `-5`, expected u64"},
      {R"({"port":"COM5","baud_rate":9600,"min_drain_ms":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"port":"COM5","baud_rate":9600,"drain_factor":"2.5"})", "invalid type: string \"2.5\", expected f32"},
      {R"({"port":"COM5","baud_rate":9600,"flow_control":1})", "invalid type: integer `1`, expected a string"},
      {R"({"port":"COM5","baud_rate":9600,"receipt":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"port":"COM5","baud_rate":9600,"kitchen":0})", "invalid type: integer `0`, expected a boolean"},
      {R"({"port":"COM5","baud_rate":9600,"cut_mode":null,"receipt":null,"Port":5})", "ok"},
      {R"("COM5")", "invalid type: string \"COM5\", expected struct PrinterEntry"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_outcome<PrinterEntry>(c.json), c.want) << c.json;

  // A lone object is not taken as a list of one, and its missing speed goes unreported because the
  // outer type fails first.
  EXPECT_EQ(read_outcome<std::vector<PrinterEntry>>(R"({"port":"COM5"})"), "invalid type: map, expected a sequence");
  // A null element is an error; it is not skipped.
  EXPECT_EQ(read_outcome<std::vector<PrinterEntry>>(R"([null])"), "invalid type: null, expected struct PrinterEntry");
}

// Whole records are compared, so an option filled with zero or false instead of none would fail.
TEST(PrinterEntryArgument, LeavesUnsentOptionsNone) {
  const PrinterEntry bare{.port = "COM5", .baud_rate = 9600};
  EXPECT_EQ(read<PrinterEntry>(R"({"port":"COM5","baud_rate":9600})"), bare);
  EXPECT_EQ(read<PrinterEntry>(R"(["COM5",9600])"), bare);

  // The elements follow declaration order, so moving a field in PrinterEntry changes what this
  // array means.
  const auto full = read<PrinterEntry>(R"(["COM5",9600,"RTS_CTS",2,1200,true,"LEGACY",false])");
  EXPECT_EQ(full, (PrinterEntry{"COM5", 9600, "RTS_CTS", 2.0f, 1200, true, "LEGACY", false}));
  // The factor has no range check: a whole number and a negative one both read as floats.
  for (const char* factor : {"2", "2.5", "-3", "0.1"}) {
    const auto entry = read<PrinterEntry>(std::string(R"({"port":"C","baud_rate":1,"drain_factor":)") + factor + "}");
    // The expected value is narrowed to float first; the double 0.1 would not equal the stored
    // float 0.1.
    EXPECT_EQ(entry.drain_factor, static_cast<float>(std::stod(factor))) << factor;
  }
}

// Only the port and the speed can reject an entry. Five bad options and a null one still leave a
// bare entry, and the array form that the argument reader accepts gives none here. A whole-valued
// float is treated as a wrong type in both places: 9600.0 loses the entry, while 1.0 loses just
// `min_drain_ms`.
TEST(StoredPrinterEntry, KeepsWhatItCanAndDropsWhatHasNoPortOrSpeed) {
  struct Case {
    const char* json;
    std::optional<PrinterEntry> want;
  } cases[] = {
      {R"({"port":"COM5","baud_rate":9600})", PrinterEntry{.port = "COM5", .baud_rate = 9600}},
      {R"({"port":"COM5","baud_rate":9600.0})", std::nullopt},
      {R"({"port":"COM5","baud_rate":-1})", std::nullopt},
      {R"({"port":"COM5","baud_rate":"9600"})", std::nullopt},
      {R"({"port":5,"baud_rate":9600})", std::nullopt},
      {R"({"baud_rate":9600})", std::nullopt},
      {R"(["COM5",9600])", std::nullopt},
      {R"("COM5")", std::nullopt},
      // only the low 32 bits of the speed are kept
      {R"({"port":"COM5","baud_rate":4294977296})", PrinterEntry{.port = "COM5", .baud_rate = 10000}},
      {R"({"port":"COM5","baud_rate":9600,"min_drain_ms":-5,"drain_factor":"x","receipt":1,"kitchen":null,)"
       R"("flow_control":7,"cut_mode":["legacy"]})",
       PrinterEntry{.port = "COM5", .baud_rate = 9600}},
      {R"({"port":"COM5","baud_rate":9600,"min_drain_ms":1.0})", PrinterEntry{.port = "COM5", .baud_rate = 9600}},
      {R"({"port":"COM5","baud_rate":9600,"min_drain_ms":18446744073709551615,"drain_factor":3,)"
       R"("receipt":false,"kitchen":true,"flow_control":"","cut_mode":"partial","extra":{}})",
       PrinterEntry{"COM5", 9600, "", 3.0f, 18446744073709551615u, false, "partial", true}},
  };
  for (const auto& c : cases) EXPECT_EQ(printer_entry_from_value(Json::parse(c.json)), c.want) << c.json;
}

// Unset options are left out, not written as null, so the bare entry has two keys.
TEST(StoredPrinterEntry, WritesOnlyWhatIsSetInByteOrderAndReadsItBack) {
  const PrinterEntry bare{.port = "COM1", .baud_rate = 57600};
  EXPECT_EQ(printer_entry_writer(bare).dump(), R"({"baud_rate":57600,"port":"COM1"})");

  // The float 0.1 is widened to double for JSON and shows as 0.10000000149011612. Narrowing it
  // again gives the same float, so the round trip below can compare exactly; 2.5 has an exact
  // binary form and prints short.
  const PrinterEntry full{"COM3", 9600, "rtscts", 0.1f, 1500, true, "legacy", false};
  EXPECT_EQ(printer_entry_writer(full).dump(),
            R"({"baud_rate":9600,"cut_mode":"legacy","drain_factor":0.10000000149011612,"flow_control":"rtscts",)"
            R"("kitchen":false,"min_drain_ms":1500,"port":"COM3","receipt":true})");
  EXPECT_EQ(printer_entry_writer(PrinterEntry{.port = "A", .baud_rate = 1, .drain_factor = 2.5f}).dump(),
            R"({"baud_rate":1,"drain_factor":2.5,"port":"A"})");

  // What the writer produces has to pass the lenient reader without losing an option, or settings
  // would vanish between saving and loading.
  for (const auto& entry : {bare, full}) {
    const auto text = printer_entry_writer(entry).dump();
    EXPECT_EQ(printer_entry_from_value(Json::parse(text)), entry) << text;
  }
}

// No field is required, so even an empty array is long enough, unlike for PrinterEntry. The fields
// are not optional values either: leaving one out gives its default, but null is an error. A size
// is read from its name or from a map with that name as the single key and null as the value, so
// `{"quad":1}` fails on the 1 and `{}` on the missing key.
TEST(KitchenTicketLayoutRecord, EveryFieldHasItsDefault) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"({})", "ok"},
      {R"([])", "ok"},
      {R"(["quad","hide","normal","double","double_height","quad",false])", "ok"},
      {R"(["quad","hide","normal","double","double_height","quad",false,1])",
       "invalid length 8, expected fewer elements in array"},
      {R"({"menu_size":"Double"})",
       "unknown variant `Double`, expected one of `hide`, `normal`, `double_height`, `double`, `quad`"},
      {R"({"menu_size":null})", "invalid type: null, expected string or map"},
      {R"({"show_separator":null})", "invalid type: null, expected a boolean"},
      {R"({"title_size":{"quad":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"title_size":{}})", "invalid value: map, expected map with a single key"},
      {R"({"title_size":2})", "invalid type: integer `2`, expected string or map"},
      {R"("quad")", "invalid type: string \"quad\", expected struct KitchenTicketLayout"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_outcome<KitchenTicketLayout>(c.json), c.want) << c.json;

  EXPECT_EQ(read<KitchenTicketLayout>("{}"), KitchenTicketLayout{});
  EXPECT_EQ(read<KitchenTicketLayout>("[]"), KitchenTicketLayout{});
  // One element sets the first declared field; the six after it keep their defaults.
  KitchenTicketLayout quad_title;
  quad_title.title_size = TicketSize::quad;
  EXPECT_EQ(read<KitchenTicketLayout>(R"(["quad"])"), quad_title);
  KitchenTicketLayout hidden;
  hidden.order_no_size = TicketSize::hide;
  EXPECT_EQ(read<KitchenTicketLayout>(R"({"order_no_size":{"hide":null}})"), hidden);
}

// Fields equal to their defaults are written too, so the output does not depend on the reader
// knowing the same defaults.
TEST(KitchenTicketLayoutRecord, WritesAllSevenMembersInBothOrders) {
  EXPECT_EQ(commands::record_json_text(KitchenTicketLayout{}),
            R"({"title_size":"double","order_type_size":"double","menu_size":"double_height",)"
            R"("option_size":"double","order_no_size":"quad","time_size":"double_height","show_separator":true})");
  KitchenTicketLayout layout;
  layout.order_no_size = TicketSize::hide;
  layout.show_separator = false;
  // Sorted by key here, so `menu_size` leads, where the declaration order above starts with
  // `title_size`.
  EXPECT_EQ(serialize_kitchen_ticket_layout(layout).dump(),
            R"({"menu_size":"double_height","option_size":"double","order_no_size":"hide",)"
            R"("order_type_size":"double","show_separator":false,"time_size":"double_height","title_size":"double"})");
  // Objects are read by key, so the changed order does not matter on the way back.
  EXPECT_EQ(read<KitchenTicketLayout>(serialize_kitchen_ticket_layout(layout).dump()), layout);
}

// Here an absent error is written as null and an empty list as `[]`, in contrast to the printer
// entry writer, which leaves unset options out.
TEST(PrinterStatusRecord, WritesEveryMemberInDeclarationOrder) {
  EXPECT_EQ(commands::record_json_text(PrinterStatus{}),
            R"({"enabled":false,"connected":false,"printers":[],"error":null})");
  const PrinterStatus status{true, false, {{"COM3", 9600, false, true, "modern", false}}, "모든 프린터 연결 실패"};
  EXPECT_EQ(commands::record_json_text(status),
            R"({"enabled":true,"connected":false,"printers":[{"port":"COM3","baud_rate":9600,"connected":false,)"
            R"("receipt":true,"cut_mode":"modern","kitchen":false}],"error":"모든 프린터 연결 실패"})");
}

TEST(PrinterConfigRecord, DefaultHasTwoBarePrinters) {
  const auto config = default_printer_config();
  EXPECT_TRUE(config.enabled);
  // Comparing whole entries also proves that the options of both defaults are none.
  EXPECT_EQ(config.printers, (std::vector<PrinterEntry>{{.port = "COM1", .baud_rate = 57600},
                                                        {.port = "COM3", .baud_rate = 9600}}));
  EXPECT_EQ(config.kitchen_ticket_layout, KitchenTicketLayout{});
}

TEST(PrinterEntryDebugText, NamesEveryFieldInDeclarationOrder) {
  const auto defaults = default_printer_config().printers;
  EXPECT_EQ(printer_entry_debug_text(defaults[0]),
            R"(PrinterEntry { port: "COM1", baud_rate: 57600, flow_control: None, drain_factor: None, )"
            R"(min_drain_ms: None, receipt: None, cut_mode: None, kitchen: None })");
  // The port holds a real quote and a real tab; the raw string below expects them as two-character
  // escapes.
  const PrinterEntry set{"CO\"M\t3", 9600, "rts_cts", 0.1f, 1200, true, "legacy", false};
  EXPECT_EQ(printer_entry_debug_text(set),
            R"(PrinterEntry { port: "CO\"M\t3", baud_rate: 9600, flow_control: Some("rts_cts"), )"
            R"(drain_factor: Some(0.1), min_drain_ms: Some(1200), receipt: Some(true), cut_mode: Some("legacy"), )"
            R"(kitchen: Some(false) })");
  // The first pair is spelled out because it fixes the element type that the braced ones convert
  // to. The values cover the number forms: a whole float keeps its `.0`, and 1e20 switches to an
  // exponent.
  for (const auto& [factor, text] : {std::pair{2.0f, "Some(2.0)"}, {100000.0f, "Some(100000.0)"}, {1e20f, "Some(1e20)"}}) {
    EXPECT_NE(printer_entry_debug_text(PrinterEntry{.port = "A", .baud_rate = 1, .drain_factor = factor})
                  .find(std::string("drain_factor: ") + text),
              std::string::npos)
        << text;
  }
  // An empty list must give bare brackets, with no separator.
  EXPECT_EQ(printer_list_debug_text({}), "[]");
  EXPECT_EQ(printer_list_debug_text(defaults), "[" + printer_entry_debug_text(defaults[0]) + ", " +
                                                   printer_entry_debug_text(defaults[1]) + "]");
}

}  // namespace
}  // namespace hardware::printer
