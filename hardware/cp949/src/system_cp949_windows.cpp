#include <windows.h>

#include <stdexcept>

#include "system_cp949.h"

namespace system_cp949 {
namespace {

constexpr UINT kCodePage = 949;

void require_code_page() {
  static const bool installed = IsValidCodePage(kCodePage);
  if (!installed) throw std::runtime_error("code page 949 is not installed");
}

// The code page's additions to the web's EUC-KR, which the encoder follows
// and which leaves them unmapped on purpose: the single bytes 0x80 and 0xFF
// (U+0080, U+F8F7) and the user-defined rows C9 and FE (U+E000..U+E0BB, the
// private use area). Every other mapping of the two is the same.
bool is_addition(wchar_t c) { return c == 0x0080 || c == 0xF8F7 || (c >= 0xE000 && c <= 0xE0BB); }

bool has_addition(const std::wstring& text) {
  for (wchar_t c : text) {
    if (is_addition(c)) return true;
  }
  return false;
}

// Text in one code page as UTF-16, or nothing when any of it is invalid there.
std::optional<std::wstring> to_wide(UINT code_page, std::string_view bytes) {
  if (bytes.empty()) return std::wstring();
  wchar_t wide[16];
  const int length = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                         wide, static_cast<int>(std::size(wide)));
  if (length == 0) return std::nullopt;
  return std::wstring(wide, static_cast<std::size_t>(length));
}

// UTF-16 text in one code page, or nothing when the code page cannot spell
// all of it. No best fit: a character the code page lacks is not written as
// a look-alike. UTF-8 takes neither the flag nor a default character.
std::optional<std::string> from_wide(UINT code_page, const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const bool utf8 = code_page == CP_UTF8;
  char out[64];
  BOOL used_default = FALSE;
  const int length = WideCharToMultiByte(code_page, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide.data(),
                                         static_cast<int>(wide.size()), out, sizeof out, nullptr,
                                         utf8 ? nullptr : &used_default);
  if (length == 0 || used_default) return std::nullopt;
  return std::string(out, static_cast<std::size_t>(length));
}

std::optional<std::string> convert(UINT from, UINT to, std::string_view text) {
  require_code_page();
  const auto wide = to_wide(from, text);
  if (!wide || has_addition(*wide)) return std::nullopt;
  return from_wide(to, *wide);
}

}  // namespace

std::optional<std::string> encode(std::string_view utf8) { return convert(CP_UTF8, kCodePage, utf8); }

std::optional<std::string> decode(std::string_view bytes) { return convert(kCodePage, CP_UTF8, bytes); }

}  // namespace system_cp949
