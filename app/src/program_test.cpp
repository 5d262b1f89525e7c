// The desktop program as a person meets it: started by WebKitWebDriver under
// a display, its windows driven through WebDriver.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "webdriver.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kProgram = MIRELUND_BIN_DIR "/mirelund_pos";

bool accepts_connections(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

json ok(const json& value) { return json{{"ok", value}}; }
json err(const std::string& text) { return json{{"err", text}, {"type", "string"}}; }

// The program of this run: found by its executable and its instance folder
// (other programs may run beside the test).
std::optional<pid_t> program_process(const fs::path& runtime_dir) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (fs::read_symlink(entry.path() / "exe", ec) != fs::path(kProgram)) continue;
    auto environment = platform::read_file(entry.path() / "environ");
    if (environment && environment->find("XDG_RUNTIME_DIR=" + runtime_dir.string() + '\0') != std::string::npos) {
      return static_cast<pid_t>(std::stoi(name));
    }
  }
  return std::nullopt;
}

// The web content processes that `parent` started.
std::vector<pid_t> web_processes_of(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = platform::read_file(entry.path() / "stat");
    if (!stat) continue;
    // "pid (comm) state ppid ...": the name may hold spaces, the last ')' ends it.
    const auto name_end = stat->rfind(')');
    const std::string comm = stat->substr(stat->find('(') + 1, name_end - stat->find('(') - 1);
    int ppid = 0;
    std::sscanf(stat->c_str() + name_end + 2, "%*c %d", &ppid);
    if (ppid == parent && comm.rfind("WebKitWebProces", 0) == 0) found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return found;
}

// One program per suite: starting it takes seconds.
class Program : public ::testing::Test {
 protected:
  static inline fs::path home;
  static inline fs::path exit_file;
  static inline fs::path launcher;
  static inline std::unique_ptr<testkit::WebDriver> driver;
  static inline std::unique_ptr<testkit::WebDriverSession> session;
  static inline std::string main_window;
  static inline pid_t tls_server = -1;
  static inline int tls_port = 0;

  static std::vector<std::pair<std::string, std::string>> environment() {
    return {{"XDG_RUNTIME_DIR", (home / "run").string()},  {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CONFIG_HOME", (home / "config").string()}, {"XDG_CACHE_HOME", (home / "cache").string()},
            {"NO_AT_BRIDGE", "1"},
            {"MIRELUND_HOSTED_TLS_CERTIFICATE", (home / "stand-in.pem").string()}};
  }

  // A TLS server on 127.0.0.1 with a certificate made for this run, as the
  // hosted service's local stand-in has.
  static void start_tls_server() {
    const std::string key = (home / "stand-in.key").string();
    const std::string certificate = (home / "stand-in.pem").string();
    auto made = platform::run_and_capture(
        {"openssl",
         {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
          "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key, "-out", certificate},
         {}},
        std::chrono::seconds(30));
    ASSERT_TRUE(made && made->exit_code == 0) << "openssl cannot make a certificate";
    tls_port = testkit::free_port();
    std::string port = std::to_string(tls_port);
    std::vector<std::string> args{"openssl", "s_server", "-quiet", "-www", "-accept", port, "-cert", certificate,
                                  "-key", key};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&tls_server, "openssl", nullptr, nullptr, argv.data(), environ), 0);
    for (int attempt = 0; attempt < 100 && !accepts_connections(tls_port); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  static void start_program() {
    session = std::make_unique<testkit::WebDriverSession>(*driver, launcher.string());
    main_window = session->current_window();
    ASSERT_TRUE(session->wait_for("document.getElementById('root') && document.getElementById('root').childElementCount > 0"));
  }

  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) throw std::runtime_error("these tests need a display: run them under xvfb-run");
    home = fs::temp_directory_path() / ("mirelund_pos_program_" + std::to_string(getpid()));
    fs::create_directories(home / "run");
    exit_file = home / "exit-code";
    // The driver starts this launcher, which notes how the program ended.
    launcher = home / "launch.sh";
    // The code is written aside and renamed, so that the file never exists
    // empty (as it would between the shell creating it and writing to it).
    std::ofstream(launcher) << "#!/bin/sh\n\"" << kProgram << "\" \"$@\"\necho $? > \"" << exit_file.string()
                            << ".new\"\nmv \"" << exit_file.string() << ".new\" \"" << exit_file.string() << "\"\n";
    fs::permissions(launcher, fs::perms::owner_all);
    start_tls_server();
    driver = std::make_unique<testkit::WebDriver>(environment());
    start_program();
  }

  static void TearDownTestSuite() {
    session.reset();
    driver.reset();
    if (tls_server > 0) {
      kill(tls_server, SIGTERM);
      waitpid(tls_server, nullptr, 0);
    }
    // The launcher of the last program may still be noting its exit code.
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }

  void TearDown() override {
    // Each test leaves "main" alone and current for the next one.
    if (!session) return;
    session->switch_to(main_window);
    session->run("const s = window.__MIRELUND_SHELL__;"
                 "for (const label of await s.invoke('shell:window.list'))"
                 "  if (label !== 'main') await s.invoke('shell:window.close', {label});");
    for (int attempt = 0; attempt < 50 && session->windows().size() > 1; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  static json invoke(const std::string& command, const std::string& args = "undefined") {
    return session->run("return await window.__MIRELUND_SHELL__.invoke('" + command + "', " + args + ");");
  }

  // Calls a command that ends the program and answers how it ended, as the
  // launcher noted it ("" when it did not end).
  static std::string exit_code_after(const std::string& command, const std::string& args = "undefined") {
    fs::remove(exit_file);
    try {
      invoke(command, args);
    } catch (const std::exception&) {
      // The page may go before the driver hears its answer.
    }
    for (int attempt = 0; attempt < 100 && !fs::exists(exit_file); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    auto code = platform::read_file(exit_file);
    return code ? *code : "";
  }

  // Opens a window and makes it current.
  static std::string open_window(const std::string& label, const std::string& url) {
    const auto before = session->windows();
    EXPECT_EQ(invoke("shell:window.create", R"({"label":")" + label + R"(","url":")" + url +
                                                R"(","width":1024,"height":768,"decorations":false,"alwaysOnTop":true})"),
              ok(nullptr));
    for (int attempt = 0; attempt < 50; ++attempt) {
      for (const auto& handle : session->windows()) {
        if (std::find(before.begin(), before.end(), handle) == before.end()) {
          session->switch_to(handle);
          EXPECT_TRUE(session->wait_for("window.__MIRELUND_SHELL__ && document.readyState === 'complete'"));
          return handle;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the window " << label << " did not open";
    return {};
  }
};

TEST_F(Program, ShowsMainWithThePackedInterface) {
  EXPECT_EQ(session->url(), "mirelund://app/");
  EXPECT_EQ(session->run("return [document.title, window.__MIRELUND_SHELL__.label, self.isSecureContext, "
                         "typeof crypto.randomUUID(), typeof localStorage];"),
            ok({"Mirelund POS", "main", true, "string", "object"}));
  const json state = invoke("shell:window.state")["ok"];
  EXPECT_EQ(state["title"], "Mirelund POS");
  EXPECT_EQ(state["maximized"], true);
  EXPECT_EQ(state["decorated"], true);
  EXPECT_EQ(invoke("shell:app.info"),
            ok({{"name", "Mirelund POS"}, {"version", "0.2.260"}, {"identifier", "local.mirelund.posapp"}}));

  const fs::path artifacts = MIRELUND_ARTIFACT_DIR;
  fs::create_directories(artifacts);
  // After the interface has been painted.
  session->run("await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)));");
  const std::string png = session->screenshot_png();
  EXPECT_EQ(png.substr(1, 3), "PNG");
  std::ofstream(artifacts / "mirelund_pos-main.png", std::ios::binary) << png;
}

TEST_F(Program, PageCallsReachTheDispatcherAndFailuresArriveAsTheExactText) {
  EXPECT_EQ(invoke("speak_korean", R"({"text":"   "})"), ok(nullptr));
  EXPECT_EQ(invoke("no_such_command", "{}"), err("Command no_such_command not found"));
  EXPECT_EQ(invoke("speak_korean"),
            err("invalid args `text` for command `speak_korean`: command speak_korean missing required key text"));
  EXPECT_EQ(invoke("shell:window.setPosition", R"({"x":0,"y":0})"), err("Command shell:window.setPosition not found"));
  // Calls made together are all answered.
  EXPECT_EQ(session->run("const s = window.__MIRELUND_SHELL__; return await Promise.all(["
                         "s.invoke('speak_korean', {text: ''}), s.invoke('shell:app.info').then(i => i.version),"
                         "s.invoke('x').catch(e => e)]);"),
            ok({nullptr, "0.2.260", "Command x not found"}));
}

// A call is read only up to 4 MiB of its text (UTF-8): a longer one is
// answered with its refusal, whatever its characters; one within the bound
// is read and answered as usual.
TEST_F(Program, ACallLongerThanTheInputBoundIsRefusedUnread) {
  const std::string refused =
      "invalid args `args` for command `print_kitchen_ticket`: input longer than 4194304 bytes";
  EXPECT_EQ(invoke("print_kitchen_ticket", "{data: {order_number: '1', items: [], customer_request: 'x'.repeat(5 << 20)}}"),
            err(refused));
  EXPECT_EQ(invoke("print_kitchen_ticket", "{data: {order_number: '1', items: [], customer_request: '가'.repeat(1500000)}}"),
            err(refused));
  EXPECT_EQ(invoke("terminal_wal_load", "{scope: 'nope', pad: 'x'.repeat(3 << 20)}"),
            err("invalid terminal WAL scope"));
}

TEST_F(Program, CallsFromAnythingButAGrantedWindowsOwnPageAreRefused) {
  // What a frame other than the window's own top frame could send: the
  // channel without the window's secret.
  EXPECT_EQ(session->run("return await window.webkit.messageHandlers.mirelund.postMessage("
                         "JSON.stringify({token: 'guess', cmd: 'speak_korean', args: {text: ''}}));"),
            json({{"err", "Command speak_korean not allowed"}, {"type", "object"}}));
  EXPECT_EQ(session->run("return await window.webkit.messageHandlers.mirelund.postMessage({cmd: 'speak_korean'});"),
            json({{"err", "Command  not allowed"}, {"type", "object"}}));
  // A window with a label that has no grants.
  open_window("report-viewer", "/");
  EXPECT_EQ(invoke("speak_korean", R"({"text":""})"), err("Command speak_korean not allowed"));
  EXPECT_EQ(invoke("shell:window.list"), err("Command shell:window.list not allowed"));
}

TEST_F(Program, RoutesAnswerTheEntryDocumentWithThePolicyHeader) {
  const json answers = session->run(
      "const get = async (path) => { const r = await fetch(path);"
      "  return [r.status, r.headers.get('content-type'), r.headers.get('content-security-policy'), await r.text()]; };"
      "return [await get('/index.html'), await get('/customer-display'), await get('/queue'),"
      "        await get([...document.scripts].find(s => s.src).src)];");
  ASSERT_TRUE(answers.contains("ok")) << answers;
  const json& entry = answers["ok"][0];
  EXPECT_EQ(entry[0], 200);
  EXPECT_EQ(entry[1], "text/html");
  EXPECT_EQ(entry[2],
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' https: data: "
            "blob:; font-src 'self' data:; connect-src 'self' https: wss: ws:; media-src 'self' data: blob:; "
            "object-src 'none'; base-uri 'none'; frame-src 'none'; frame-ancestors 'none'; form-action 'self'");
  EXPECT_EQ(answers["ok"][1], entry);
  EXPECT_EQ(answers["ok"][2], entry);
  const json& script = answers["ok"][3];
  EXPECT_EQ(script[1], "text/javascript");
  EXPECT_EQ(script[2], nullptr);

  // A style element made at run time applies under the policy.
  EXPECT_EQ(session->run("const s = document.createElement('style'); s.textContent = '#root { color: rgb(1, 2, 3); }';"
                         "document.head.appendChild(s);"
                         "return getComputedStyle(document.getElementById('root')).color;"),
            ok("rgb(1, 2, 3)"));
}

TEST_F(Program, TheWindowNeverLeavesThePackedInterface) {
  session->run("location.href = 'https://example.com/'; return null;");
  session->run("location.href = 'file:///etc/passwd'; return null;");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(session->url(), "mirelund://app/");
  EXPECT_EQ(session->run("return window.open('https://example.com/') === null;"), ok(true));
  EXPECT_EQ(invoke("shell:opener.open", R"({"url":"file:///etc/passwd"})"),
            err("only https addresses can be opened: file:///etc/passwd"));
  // The address bar of a later test stays where it was.
  EXPECT_EQ(session->url(), "mirelund://app/");
}

TEST_F(Program, CustomerDisplayEventsArriveInOrderAndOnlyWhereSent) {
  session->run("window.__seen = []; window.__MIRELUND_SHELL__.listen('customer-display-event', p => window.__seen.push(p));"
               "window.__closed = []; window.__MIRELUND_SHELL__.listen('shell:window.closed', p => window.__closed.push(p.label));");
  const std::string display = open_window("customer-display", "/customer-display");
  EXPECT_EQ(session->url(), "mirelund://app/customer-display");
  EXPECT_EQ(session->run("return window.__MIRELUND_SHELL__.label;"), ok("customer-display"));
  session->run("window.__seen = []; window.__stop = window.__MIRELUND_SHELL__.listen('customer-display-event', p => window.__seen.push(p));");
  EXPECT_EQ(invoke("shell:window.list"), ok({"customer-display", "main"}));

  session->run("window.__stored = []; addEventListener('storage', e => window.__stored.push([e.key, e.newValue]));");

  session->switch_to(main_window);
  session->run("localStorage.setItem('pos_dual_screen_enabled', 'true'); return null;");
  EXPECT_EQ(session->run("const s = window.__MIRELUND_SHELL__;"
                         "for (let i = 0; i < 200; i++) s.invoke('shell:event.emitTo', {target: 'customer-display',"
                         "  event: 'customer-display-event', payload: {type: 'CART_UPDATE', payload: {total: i, name: '아메리카노'}}});"
                         "await s.invoke('shell:event.emitTo', {target: 'nobody', event: 'customer-display-event'});"
                         "return await s.invoke('shell:event.emit', {event: 'pos:everyone', payload: 1});"),
            ok(nullptr));
  EXPECT_EQ(invoke("shell:event.emit", R"({"event":"shell:window.closed","payload":{"label":"main"}})"),
            err("invalid event name shell:window.closed"));

  session->switch_to(display);
  ASSERT_TRUE(session->wait_for("window.__seen.length === 200"));
  EXPECT_EQ(session->run("return window.__stored;"), ok(json::array({json::array({"pos_dual_screen_enabled", "true"})})));
  EXPECT_EQ(session->run("return window.__seen.every((m, i) => m.type === 'CART_UPDATE' && m.payload.total === i"
                         " && m.payload.name === '아메리카노');"),
            ok(true));
  // After unlisten nothing more arrives.
  session->run("window.__stop(); return null;");
  session->switch_to(main_window);
  EXPECT_EQ(session->run("return window.__seen.length;"), ok(0));
  invoke("shell:event.emitTo", R"({"target":"customer-display","event":"customer-display-event","payload":{"type":"IDLE"}})");
  EXPECT_EQ(invoke("shell:window.close", R"({"label":"customer-display"})"), ok(nullptr));
  ASSERT_TRUE(session->wait_for("window.__closed.includes('customer-display')"));
  EXPECT_EQ(invoke("shell:window.list"), ok({"main"}));
}

// The customer display as the interface creates it on a single monitor: a
// fixed 1024 x 768 window without frame, always on top.
TEST_F(Program, AWindowGetsTheSettingsOfItsCreationRequest) {
  EXPECT_EQ(invoke("shell:window.create", R"({"label":"customer-display","url":"/customer-display","title":"Mirelund 고객 디스플레이",)"
                                          R"("x":0,"y":0,"width":1024,"height":768,"fullscreen":false,"decorations":false,)"
                                          R"("resizable":false,"alwaysOnTop":true})"),
            ok(nullptr));
  json state;
  for (int attempt = 0; attempt < 50; ++attempt) {
    state = invoke("shell:window.state", R"({"label":"customer-display"})")["ok"];
    if (state["visible"] == true && state["width"] == 1024) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(state["title"], "Mirelund 고객 디스플레이");
  EXPECT_EQ(state["x"], 0);
  EXPECT_EQ(state["y"], 0);
  EXPECT_EQ(state["width"], 1024);
  EXPECT_EQ(state["height"], 768);
  EXPECT_EQ(state["decorated"], false);
  EXPECT_EQ(state["resizable"], false);
  EXPECT_EQ(state["alwaysOnTop"], true);
  EXPECT_EQ(state["fullscreen"], false);
}

TEST_F(Program, FileWritesGoOnlyWhereTheSaveDialogChose) {
  EXPECT_EQ(invoke("shell:fs.writeTextFile", R"({"path":")" + (home / "x.csv").string() + R"(","contents":"a"})"),
            err("files can be written only to a path chosen in the save dialog"));
  EXPECT_EQ(invoke("shell:fs.writeFile", R"({"path":")" + (home / "x.xlsx").string() + R"(","data":[1,2,3]})"),
            err("files can be written only to a path chosen in the save dialog"));
  EXPECT_FALSE(fs::exists(home / "x.csv"));
}

// Answers the dialog titled "Export" as a person would, with keys through
// the X server: the file name, then Return (or only `key`). Each step is its
// own xdotool call, so that the keys come from the keyboard and not as
// events sent to a window, which GTK ignores.
void answer_export_dialog(const std::string& file_name, const std::string& key = "Return") {
  std::vector<std::vector<std::string>> steps{{"search", "--sync", "--name", "^Export$", "windowfocus", "--sync"}};
  if (!file_name.empty()) {
    steps.push_back({"key", "ctrl+a"});
    steps.push_back({"type", "--delay", "20", file_name});
  }
  steps.push_back({"key", key});
  for (const auto& step : steps) {
    // A search walks every window; one that goes away meanwhile (a tooltip,
    // the last dialog) ends xdotool with an X error, so the search is tried
    // again.
    const int tries = step.front() == "search" ? 5 : 1;
    auto done = platform::run_and_capture({"xdotool", step, {}}, std::chrono::seconds(30));
    for (int attempt = 1; attempt < tries && !(done && done->exit_code == 0); ++attempt) {
      done = platform::run_and_capture({"xdotool", step, {}}, std::chrono::seconds(30));
    }
    ASSERT_TRUE(done && done->exit_code == 0) << "xdotool " << step.front();
  }
}

TEST_F(Program, ExportsAreWrittenWhereTheSaveDialogChose) {
  struct Export {
    std::string file;
    std::string filter;
    std::string write;  // the write call, given the chosen path in `path`
    std::string bytes;
  } exports[] = {
      {"매출_store_2025-01.csv", "{name: 'CSV', extensions: ['csv']}",
       "s.invoke('shell:fs.writeTextFile', {path, contents: '\\uFEFF일자,매출\\r\\n2025-01-01,4500'})",
       "\xEF\xBB\xBF일자,매출\r\n2025-01-01,4500"},
      {"prepaid_history_20250101_20250131.xlsx", "{name: 'XLSX', extensions: ['xlsx']}",
       "s.invoke('shell:fs.writeFile', {path, data: new Uint8Array([0x50, 0x4b, 3, 4, 0, 255])})",
       std::string("PK\x03\x04\x00\xff", 6)},
  };
  for (const auto& item : exports) {
    const fs::path chosen = home / "exports" / item.file;
    fs::create_directories(chosen.parent_path());
    session->run("window.__saved = undefined; window.__MIRELUND_SHELL__.invoke('shell:dialog.save', {title: 'Export', "
                 "defaultPath: '" + item.file + "', filters: [" + item.filter + "]}).then(p => { window.__saved = p; });");
    answer_export_dialog(chosen.string());
    ASSERT_TRUE(session->wait_for("window.__saved !== undefined")) << item.file;
    EXPECT_EQ(session->run("return window.__saved;"), ok(chosen.string()));
    EXPECT_EQ(session->run("const s = window.__MIRELUND_SHELL__; const path = window.__saved; return await " + item.write + ";"),
              ok(nullptr));
    auto written = platform::read_file(chosen);
    ASSERT_TRUE(written) << item.file;
    EXPECT_EQ(*written, item.bytes);
  }

  // A cancelled dialog answers null and grants nothing.
  session->run("window.__saved = undefined; window.__MIRELUND_SHELL__.invoke('shell:dialog.save', {title: 'Export', "
               "defaultPath: 'x.csv'}).then(p => { window.__saved = p; });");
  answer_export_dialog("", "Escape");
  ASSERT_TRUE(session->wait_for("window.__saved !== undefined"));
  EXPECT_EQ(session->run("return window.__saved;"), ok(nullptr));
}

// A window that closes while its calls are still pending: the answers that
// come later go nowhere, and the program goes on serving the other window.
TEST_F(Program, AWindowClosingMidCallLeavesTheProgramServing) {
  open_window("customer-display", "/customer-display");
  session->run("const s = window.__MIRELUND_SHELL__;"
               "for (let i = 0; i < 200; i++) { s.invoke('collect_system_info'); s.invoke('terminal_wal_load', {scope: 'purchase'}); }"
               "return null;");
  session->switch_to(main_window);
  EXPECT_EQ(invoke("shell:window.close", R"({"label":"customer-display"})"), ok(nullptr));
  // A close request is carried out at the event loop's next idle turn, which
  // the answers still queued for the page may hold back.
  for (int attempt = 0; attempt < 50 && invoke("shell:window.list") != ok({"main"}); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(session->run("const s = window.__MIRELUND_SHELL__;"
                         "return await Promise.all([s.invoke('terminal_wal_load', {scope: 'purchase'}),"
                         "  s.invoke('collect_system_info').then(r => r.schema), s.invoke('shell:window.list')]);"),
            ok({nullptr, 1, {"main"}}));
}

TEST_F(Program, TrustsTheStandInsCertificateFor127001Only) {
  const std::string port = std::to_string(tls_port);
  const std::string fetch =
      "const reach = (url) => fetch(url, {mode: 'no-cors', cache: 'no-store'}).then(() => 'reached', () => 'refused');";
  EXPECT_EQ(session->run(fetch + "return [await reach('https://127.0.0.1:" + port + "/'),"
                                 "        await reach('https://localhost:" + port + "/')];"),
            ok({"reached", "refused"}));
}

TEST_F(Program, ASecondStartEndsAndBringsMainForward) {
  // The display window watches "main" while main is minimized.
  open_window("customer-display", "/customer-display");
  const std::string display = session->current_window();
  session->switch_to(main_window);
  session->command("POST", "/window/minimize", json::object());
  session->switch_to(display);
  const std::string main_state =
      "const s = await window.__MIRELUND_SHELL__.invoke('shell:window.state', {label: 'main'});"
      "return [s.visible, s.minimized, s.focused];";
  EXPECT_NE(session->run(main_state), ok({true, false, true}));

  const auto started = std::chrono::steady_clock::now();
  auto second = platform::run_and_capture({kProgram, {}, environment()}, std::chrono::seconds(20));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->exit_code, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  bool forward = false;
  for (int attempt = 0; attempt < 50 && !forward; ++attempt) {
    forward = session->run(main_state) == ok({true, false, true});
    if (!forward) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(forward) << session->run(main_state);
  EXPECT_EQ(invoke("shell:window.list"), ok({"customer-display", "main"}));
}

// Last: it ends the program.
TEST_F(Program, ClosingMainEndsTheProgramWithZeroAndKeepsTheStorage) {
  open_window("customer-display", "/customer-display");
  session->switch_to(main_window);
  EXPECT_EQ(session->run("localStorage.setItem('pos_shell_test', '한글 값'); return null;"), ok(nullptr));
  EXPECT_EQ(exit_code_after("shell:window.close", R"({"label":"main"})"), "0\n");

  // The next start has the storage of the last one, in both windows.
  session.reset();
  start_program();
  EXPECT_EQ(session->run("return localStorage.getItem('pos_shell_test');"), ok("한글 값"));
  open_window("customer-display", "/customer-display");
  EXPECT_EQ(session->run("return localStorage.getItem('pos_shell_test');"), ok("한글 값"));
}

// After the previous test: the program runs again under a new session.
TEST_F(Program, RestartEndsThisProcessAndTheNewOneRunsTheProgram) {
  EXPECT_EQ(exit_code_after("shell:process.restart"), "0\n");
  session.reset();

  std::optional<pid_t> restarted;
  for (int attempt = 0; attempt < 100 && !restarted; ++attempt) {
    restarted = program_process(home / "run");
    if (!restarted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(restarted) << "no program started again";
  // Once it holds the instance (it listens beside the lock), one more start
  // hands over to it and ends.
  for (int attempt = 0; attempt < 100 && !fs::exists(home / "run" / "local.mirelund.posapp" / "instance.sock"); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  auto another = platform::run_and_capture({kProgram, {}, environment()}, std::chrono::seconds(20));
  kill(*restarted, SIGTERM);
  ASSERT_TRUE(another);
  EXPECT_EQ(another->exit_code, 0);
}

// Without a WebDriver session, which ends with the web process: the program
// alone, its output in a file.
TEST(ProgramAlone, AKilledWebProcessIsLoggedAndTheInterfaceLoadsAgain) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run it under xvfb-run";
  const fs::path home = fs::temp_directory_path() / ("mirelund_pos_alone_" + std::to_string(getpid()));
  fs::create_directories(home / "run");
  const fs::path log = home / "program.log";
  std::vector<std::string> env;
  for (char** variable = environ; *variable; ++variable) env.emplace_back(*variable);
  for (const char* dir : {"RUNTIME", "DATA", "CONFIG", "CACHE"}) {
    env.push_back(std::string("XDG_") + dir + (std::string(dir) == "RUNTIME" ? "_DIR=" : "_HOME=") +
                  (home / (std::string(dir) == "RUNTIME" ? "run" : dir)).string());
  }
  env.push_back("NO_AT_BRIDGE=1");
  std::vector<char*> envp;
  for (auto& variable : env) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::string program_path = kProgram;
  char* argv[] = {program_path.data(), nullptr};
  pid_t program = -1;
  ASSERT_EQ(posix_spawn(&program, kProgram.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  // The interface asks for the printer's set-up once each time it starts.
  const std::string started = "[프린터] 저장된 설정 없음, 자동감지 시작\n";
  const std::string reloading =
      "[shell] the web process of window main ended: it crashed or was killed; reloading the interface\n";
  auto log_text = [&] {
    auto text = platform::read_file(log);
    return text ? *text : std::string();
  };
  auto count_in_log = [&](const std::string& line) {
    const std::string text = log_text();
    std::size_t count = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++count;
    return count;
  };
  auto wait_until = [](auto condition) {
    for (int attempt = 0; attempt < 300 && !condition(); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
  };
  std::vector<pid_t> web;
  EXPECT_TRUE(wait_until([&] {
    web = web_processes_of(program);
    return !web.empty() && count_in_log(started) == 1;
  })) << log_text();
  for (pid_t pid : web) kill(pid, SIGKILL);

  EXPECT_TRUE(wait_until([&] { return count_in_log(started) == 2; })) << log_text();
  EXPECT_EQ(count_in_log(reloading), 1u);
  const auto again = web_processes_of(program);
  EXPECT_FALSE(again.empty());
  for (pid_t pid : again) EXPECT_EQ(std::count(web.begin(), web.end(), pid), 0);

  kill(program, SIGTERM);
  waitpid(program, nullptr, 0);
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

}  // namespace
