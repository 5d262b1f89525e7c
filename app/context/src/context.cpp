/*
 * Assembles the fixed application context and refuses to return one that breaks its rules. The
 * builder fills in the constants, derives the security policy from the development flag, and then
 * checks the entry document, the update endpoint and the window labels, throwing at the first
 * failure. The context copies none of the packed assets, so the table passed in must outlive it.
 * Grants are decided later by looking a label up in the list fixed here.
 */
#include "app_context/context.h"

#include <algorithm>
#include <stdexcept>

#include "platform/paths.h"

namespace app_context {

// Matches the whole label with case, so neither "Main" nor "customer-display-2" gains anything
// from the granted names they resemble.
bool Capabilities::grants(std::string_view label) const {
  return std::find(granted_labels.begin(), granted_labels.end(), label) != granted_labels.end();
}

std::string content_security_policy(bool development) {
  // The interface's own style elements, created at run time (the customer
  // display's animations), need 'unsafe-inline'; no nonce is ever added,
  // since a nonce in style-src switches 'unsafe-inline' off.
  std::string script_src = "'self'";
  // Secure and WebSocket schemes are open to any host, but plain http: is not listed, so a
  // development server reached over http has to be added below.
  std::string connect_src = "'self' https: wss: ws:";
  if (development) {
    script_src += " 'unsafe-eval'";
    connect_src += " http://localhost:* ws://localhost:*";
  }
  return "default-src 'self'; "
         "script-src " + script_src + "; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' https: data: blob:; "
         "font-src 'self' data:; "
         "connect-src " + connect_src + "; "
         "media-src 'self' data: blob:; "
         "object-src 'none'; "
         "base-uri 'none'; "
         "frame-src 'none'; "
         "frame-ancestors 'none'; "
         "form-action 'self'";
}

// Ranges are spelled out so that the result does not depend on the locale. Bytes of non-ASCII
// UTF-8 characters are 0x80 or above and match none of them.
bool is_valid_window_label(std::string_view label) {
  if (label.empty()) return false;
  return std::all_of(label.begin(), label.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

AppContext build_app_context(std::span<const PackedAsset> assets, bool development, UpdaterSettings updater) {
  // Designated initializers must follow the order in which the structs declare their members, so a
  // new field goes in at its declared place.
  AppContext context{
      .identity = {.product_name = "Mirelund POS", .version = "0.2.260", .identifier = std::string(platform::kAppIdentifier)},
      .main_window = {.label = "main",
                      .path = "/",
                      .title = "Mirelund POS",
                      .width = 1280,
                      .height = 800,
                      .min_width = 1024,
                      .min_height = 768,
                      .maximized = true,
                      .resizable = true,
                      .decorations = true},
      .content_security_policy = content_security_policy(development),
      .capabilities = {.granted_labels = {"main", "customer-display"}},
      .assets = AssetTable(assets),
      .updater = std::move(updater),
      .development = development,
  };
  // Serving unknown paths relies on this entry, so its absence is caught here and not at the first
  // page request.
  if (!context.assets.contains(kEntryDocument)) {
    throw std::logic_error("the packed interface has no entry document " + std::string(kEntryDocument));
  }
  // Read from the context because the parameter has already been moved from.
  const std::string& endpoint = context.updater.endpoint;
  if (!endpoint.empty() && (endpoint.rfind("https://", 0) != 0 || endpoint.size() <= 8)) {
    throw std::logic_error("the update endpoint is not an HTTPS address: " + endpoint);
  }
  for (const auto& label : context.capabilities.granted_labels) {
    if (!is_valid_window_label(label)) throw std::logic_error("invalid window label " + label);
  }
  // Checked apart from the granted labels because nothing ties the main window's label to that
  // list.
  if (!is_valid_window_label(context.main_window.label)) {
    throw std::logic_error("invalid window label " + context.main_window.label);
  }
  return context;
}

}  // namespace app_context
