/*
 * Decodes the payment records from JSON, each given either as an object or as an array in
 * declaration order. Both readers pass their key list and a callback to read_record_fields, which
 * picks the form, finds each value and reports shape errors; the callback stores the value by
 * position. The key list and the callback's positions must therefore change together. Keys not in
 * the list are ignored.
 */
#include "payment/records.h"

#include <string_view>

namespace commands {
namespace {

// Reads a record's fields from an object by key or from an array by
// position. `fields` lists the keys in declaration order; `read_field` gets
// the field's position and its value, or null for an absent optional field.
template <class ReadField>
void read_record_fields(const Json& value, std::string_view record_name,
                        std::initializer_list<std::pair<std::string_view, bool>> fields, ReadField read_field) {
  const std::string expected = "struct " + std::string(record_name);
  if (value.is_object()) {
    // Remembers only the first missing key and throws after the loop. A wrong type in a later
    // field is therefore reported before an earlier missing one.
    std::optional<std::string_view> missing;
    std::size_t position = 0;
    for (const auto& [key, required] : fields) {
      const auto it = value.find(key);
      if (it != value.end()) {
        read_field(position, *it);
      } else if (required && !missing) {
        missing = key;
      } else if (!required) {
        read_field(position, Json(nullptr));
      }
      // Advances for missing fields too, so positions keep matching the declaration order.
      ++position;
    }
    if (missing) throw DecodeError("missing field `" + std::string(*missing) + "`");
    return;
  }
  if (value.is_array()) {
    std::size_t position = 0;
    for (; position < fields.size(); ++position) {
      // An array may not leave out even an optional field: [1000,"credit"] fails at position 2
      // with "invalid length 2", while null in third place is accepted.
      if (position >= value.size()) {
        throw DecodeError("invalid length " + std::to_string(position) + ", expected " + expected + " with " +
                          std::to_string(fields.size()) + " elements");
      }
      read_field(position, value[position]);
    }
    // Checked after the known fields are read, so a bad value among them is reported before the
    // excess length.
    if (value.size() > fields.size()) {
      throw DecodeError("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    }
    return;
  }
  throw_invalid_type(value, expected);
}

}  // namespace

hardware::payment::PaymentRequest ValueReader<hardware::payment::PaymentRequest>::read(const Json& value) {
  hardware::payment::PaymentRequest request;
  read_record_fields(value, "PaymentRequest", {{"amount", true}, {"payment_method", true}, {"installment", false}},
                     [&](std::size_t position, const Json& field) {
                       // Positions follow the key list above; default is position 2, the optional
                       // installment, which gets null when its key is absent.
                       switch (position) {
                         case 0: request.amount = ValueReader<std::uint32_t>::read(field); break;
                         case 1: request.payment_method = ValueReader<std::string>::read(field); break;
                         default: request.installment = ValueReader<std::optional<std::uint32_t>>::read(field);
                       }
                     });
  return request;
}

hardware::payment::NaverpayConnectIdentifiers ValueReader<hardware::payment::NaverpayConnectIdentifiers>::read(
    const Json& value) {
  hardware::payment::NaverpayConnectIdentifiers ids;
  read_record_fields(value, "NaverpayConnectIdentifiers", {{"merchantId", true}, {"terminalId", true}},
                     [&](std::size_t position, const Json& field) {
                       (position == 0 ? ids.merchant_id : ids.terminal_id) = ValueReader<std::string>::read(field);
                     });
  return ids;
}

}  // namespace commands
