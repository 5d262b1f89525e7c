#pragma once
// How the refund recovery step reads a card cancellation's PaymentResult.

#include <nlohmann/json.hpp>
#include <string>

namespace hardware::terminal_wal {

// The result's trimmed "error_code", else "TERMINAL_{key}_{value}" for the
// first of SUC, RS04 and RESULT_CODE in its raw response that is not blank,
// else "TERMINAL_RESULT_AMBIGUOUS"; at most 120 characters.
std::string refund_effect_error_code(const nlohmann::json& result);

// True when the agent's reply shows that the terminal refused: SUC other than
// "00", or RS04 or RESULT_CODE other than "0000".
bool is_definite_terminal_decline(const nlohmann::json& result);

}  // namespace hardware::terminal_wal
