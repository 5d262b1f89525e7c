#include "web_context.h"

#include <cstdio>
#include <iostream>

#include "bridge.h"
#include "platform/paths.h"

namespace app_shell {

namespace {

// The pages of both windows always hold more than 40% of this limit, so at
// each of the web process's memory checks, every 30 s, it collects their
// garbage and gives back what its caches and heaps no longer use; only near
// the whole limit would it drop its compiled code as well. It is never ended
// for going over it.
constexpr guint kWebProcessMemoryLimitMb = 80;
constexpr double kWebProcessConservativeFraction = 0.4;
constexpr double kWebProcessStrictFraction = 0.95;
// The network process holds some 3 MB for each open connection to the
// service (its TLS library reads the system's certificate authorities for
// each one) and opens a new one for every POST; above half of this limit,
// checked every 10 s, it closes the idle ones and gives back what it freed.
constexpr guint kNetworkProcessMemoryLimitMb = 64;
constexpr guint kNetworkProcessCheckSeconds = 10;

struct SchemeData {
  const app_context::AppContext* context;
};

void fail_request(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Answers a request of the packed interface from the asset table.
void serve_packed_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto& context = *static_cast<SchemeData*>(data)->context;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_packed_origin(uri ? uri : "")) {
    fail_request(request, std::string("not part of the packed interface: ") + (uri ? uri : ""));
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = context.assets.serve(path && *path ? path : "/");
  if (!asset) {
    std::cerr << "[shell] " << asset.error() << '\n';
    fail_request(request, asset.error());
    return;
  }
  auto* bytes = new std::string(std::move(asset->bytes));
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes->data(), static_cast<gssize>(bytes->size()),
                                                             nullptr);
  g_object_set_data_full(G_OBJECT(stream), "bytes", bytes, [](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
  if (app_context::is_html(asset->mime_type)) {
    soup_message_headers_append(headers, "Content-Security-Policy", context.content_security_policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

WebKitWebsiteDataManager* create_data_manager() {
  auto data_dir = platform::app_data_dir();
  if (!data_dir) {
    std::cerr << "[shell] no application data folder (" << data_dir.error()
              << "): web storage lasts only while the program runs\n";
    return webkit_website_data_manager_new_ephemeral();
  }
  const std::string base = (*data_dir / "webview").string();
  const std::string cache = (*data_dir / "webview-cache").string();
  return WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                  base.c_str(), "base-cache-directory", cache.c_str(), nullptr));
}

void trust_local_certificate(WebKitWebContext* web_context, const std::string& pem_path) {
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(pem_path.c_str(), &error);
  if (!certificate) {
    std::cerr << "[shell] hosted_tls_certificate " << pem_path << ": " << error->message << '\n';
    g_error_free(error);
    return;
  }
  webkit_web_context_allow_tls_certificate_for_host(web_context, certificate, "127.0.0.1");
  g_object_unref(certificate);
}

struct AutomationData {
  app_context::Identity identity;
  std::function<WebKitWebView*()> view;
};

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* automation = static_cast<AutomationData*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, automation->identity.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(automation->identity.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     return static_cast<AutomationData*>(d)->view();
                   }),
                   data);
}

}  // namespace

void prepare_web_engine_environment() {
  // The interface runs little JavaScript per tap: with the engine's
  // interpreter alone a tap on a menu shows its new total as soon as with
  // its compilers, whose code and work cost the web process some 18 MB.
  // Set before any web process starts, so each one inherits it; a value
  // already set (a developer's) is kept.
  g_setenv("JSC_useJIT", "false", FALSE);
}

WebKitWebContext* create_web_context(const app_context::AppContext& context, const ShellOptions& options,
                                     std::function<WebKitWebView*()> automation_view) {
  // The engine frees its caches only when it nears a limit that, left to
  // itself, it takes from the computer's whole memory: on a shop's computer
  // that never comes. The limits above let the web and network processes
  // give back what they hold beyond what the program needs. (The strict
  // fraction is set first: each setter refuses a value that would put the
  // conservative fraction at or above the strict one.)
  WebKitMemoryPressureSettings* network_pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(network_pressure, kNetworkProcessMemoryLimitMb);
  webkit_memory_pressure_settings_set_strict_threshold(network_pressure, 0.75);
  webkit_memory_pressure_settings_set_conservative_threshold(network_pressure, 0.5);
  webkit_memory_pressure_settings_set_poll_interval(network_pressure, kNetworkProcessCheckSeconds);
  webkit_website_data_manager_set_memory_pressure_settings(network_pressure);
  webkit_memory_pressure_settings_free(network_pressure);
  WebKitWebsiteDataManager* data_manager = create_data_manager();
  WebKitMemoryPressureSettings* web_pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(web_pressure, kWebProcessMemoryLimitMb);
  webkit_memory_pressure_settings_set_strict_threshold(web_pressure, kWebProcessStrictFraction);
  webkit_memory_pressure_settings_set_conservative_threshold(web_pressure, kWebProcessConservativeFraction);
  WebKitWebContext* web_context = WEBKIT_WEB_CONTEXT(g_object_new(
      WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager, "memory-pressure-settings", web_pressure, nullptr));
  webkit_memory_pressure_settings_free(web_pressure);
  g_object_unref(data_manager);
  // One application, not a browser: its pages come from memory and it
  // never goes back through a history, so the browser's large memory caches
  // only cost memory. (The disk cache stays, for the store's banners.)
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  // The shop works in Korean whatever the computer's own language: the web
  // engine's own controls (date fields, their pickers) follow this.
  const gchar* const languages[] = {"ko-KR", "ko", nullptr};
  webkit_web_context_set_preferred_languages(web_context, languages);

  const std::string scheme(kPackedScheme);
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve_packed_asset,
                                         new SchemeData{&context},
                                         [](gpointer p) { delete static_cast<SchemeData*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  if (options.local_tls_certificate) trust_local_certificate(web_context, *options.local_tls_certificate);

  if (options.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect_data(web_context, "automation-started", G_CALLBACK(on_automation_started),
                          new AutomationData{context.identity, std::move(automation_view)},
                          [](gpointer p, GClosure*) { delete static_cast<AutomationData*>(p); },
                          GConnectFlags{});
  }
  return web_context;
}

}  // namespace app_shell
