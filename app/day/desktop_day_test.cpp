// A shop's day in the real desktop program: `mirelund_pos` started by
// WebKitWebDriver under Xvfb, against the hosted stand-in, the card agent's
// stand-in and pseudo-terminal receipt and kitchen printers. Run through
// app/day/run-day.sh, which gives the test its own network and process
// namespace and starts the stand-in and the agent; the program reaches them
// through its ordinary settings only.
//
// The steps are tests of one suite, in order, on one program: pairing and
// the starts of a paired program, logging in on one monitor (the customer
// display opens only when asked, never over the order screen), ordering at
// the counter, an app order through the queue, opening the day
// with a counted float, a cash and a card sale with pager, kitchen ticket and
// receipt, a sale split into card and cash, a store prepaid customer charged
// by card and a sale paid from the balance, the card sale's receipt printed
// again from the past orders, an order taken while the service is gone, the
// card sale refunded, then the faults (the program killed between approval
// and order, the agent's reply lost, the service gone mid-sale), the day
// closed with its daily report, the month's report printed and last month's
// sales saved as CSV through the save dialog, and last each approval
// reconciled with the orders, the prepaid charges, the agent's requests and
// the journals. The card agent answers every request 3 s late and, once,
// its status too late for the check: it is never stopped. Every printed job
// is compared byte for byte with the native print of the record the page
// sent. Screenshots, the figures measured on the way (start to login screen,
// a tap on a menu to the new total, the memory of the program) and the
// printed bytes land in test-artifacts/desktop-day.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "piped_process.h"
#include "platform/files.h"
#include "platform/process.h"
#include "testkit/serial.h"
#include "webdriver.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

const std::string kStoreId = "5b1c0de0-0000-4000-8000-000000000001";
// The Korea date before today, in SQL.
const std::string kKoreaYesterday = "((now() at time zone 'Asia/Seoul')::date - 1)";

std::string setting(const char* name) {
  const char* value = std::getenv(name);
  if (!value) throw std::runtime_error(std::string("run this test through app/day/run-day.sh (no ") + name + ")");
  return value;
}

// A JavaScript string literal of `text`.
std::string js(const std::string& text) { return json(text).dump(); }

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Finding and pressing things on a page by what a cashier sees.
const std::string kPageHelpers = R"(
const all = (selector, within = document) => [...within.querySelectorAll(selector)];
const withText = (selector, text, within = document, exact = false) =>
  all(selector, within).find((e) => (exact ? e.textContent.trim() === text : e.textContent.includes(text)));
const press = (selector, text, within = document, exact = false) => {
  const element = text === undefined ? within.querySelector(selector) : withText(selector, text, within, exact);
  if (!element) throw new Error(`nothing to press: ${selector} ${text ?? ''}`);
  element.click();
  return true;
};
const dialog = (text) => withText('[role=dialog]', text);
// An option choice by its name (its first line; the price follows).
const choose = (within, name) => {
  const choice = all('.option-choice', within).find((e) => e.firstElementChild?.textContent.trim() === name);
  if (!choice) throw new Error(`no option ${name}`);
  choice.click();
  return true;
};
const summary = () => Object.fromEntries(all('.order-summary-row').map((row) =>
  [row.querySelector('dt').textContent, row.querySelector('dd').textContent]));
const payment = () => document.querySelector('[role=dialog][aria-label="결제"]');
const inDialog = (element) => Boolean(element.closest('[role=dialog]'));
// The screens of the administration page, by what they show. That page is
// being rebuilt: these texts are the only things the day knows of it.
const admin = {
  entry: ['매출/관리', '관리'],
  openSwitch: ['영업 시작', '영업종료'],
  closeSwitch: ['영업 종료', '영업중'],
  refundEntry: '환불 처리',
  salesReportEntry: '매출 리포트',
};
// The roads of the counter beyond cash and card, by what they show.
const counter = {
  split: '＋ 복합결제',
  customerPanel: () => document.querySelector('.customer-panel'),
  pastOrders: () => document.querySelector('[role=dialog][aria-label="지난 주문 내역"]'),
};
// An input given a value as typed (the page's own input event).
const fill = (input, text) => {
  if (!input) throw new Error(`no field for ${text}`);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, text);
  input.dispatchEvent(new Event('input', { bubbles: true }));
  return true;
};
const openAdmin = () => {
  const entry = all('.layout-nav-entry').find((e) => admin.entry.some((text) => e.textContent.includes(text)));
  if (!entry) throw new Error('no entry to the administration page');
  entry.click();
  return true;
};
// A control by its name: its label where it has one, else its text.
const adminControl = (texts) => all('button, [role=switch], a').find((e) =>
  !inDialog(e) && !e.disabled && texts.includes((e.getAttribute('aria-label') ?? e.textContent).trim()));
const pressAdmin = (texts) => {
  const control = adminControl(texts);
  if (!control) throw new Error(`nothing to press: ${texts.join(' / ')}`);
  control.click();
  return true;
};
)";

// The payment dialog, and whether it shows a heading.
const std::string kPayment = "document.querySelector('[role=dialog][aria-label=\"결제\"]')";
std::string paid_heading(const std::string& text) {
  return "[...(" + kPayment + "?.querySelectorAll('h2') ?? [])].some((h) => h.textContent.trim() === " + js(text) + ")";
}

// Notes what the page asks of the printers and the drawer. The program's
// bridge turns every call into JSON with the page's JSON.stringify, so the
// records are taken there (as JSON text), unchanged.
const std::string kNotePrints = R"(
if (!window.__prints) {
  window.__prints = [];
  const stringify = JSON.stringify;
  JSON.stringify = function (value, ...rest) {
    if (value && typeof value === 'object' && 'token' in value && /^(print_|open_cash_drawer)/.test(value.cmd ?? '')) {
      window.__prints.push({ cmd: value.cmd, args: stringify(value.args) });
    }
    return stringify.call(this, value, ...rest);
  };
}
return true;
)";

class DesktopDay : public ::testing::Test {
 protected:
  static inline fs::path root, build, work, state, artifacts, home, program;
  static inline std::unique_ptr<testkit::SerialFolder> serial;
  static inline std::unique_ptr<testkit::FakePrinter> receipt, kitchen;
  static inline std::unique_ptr<testkit::WebDriver> driver;
  static inline std::unique_ptr<testkit::WebDriverSession> session;
  static inline std::string main_window;
  static inline json measures = json::object();
  static inline int shots = 0;
  static inline bool service_is_down = false;
  static inline std::string card_order;  // the card sale's order number, refunded later
  // What the split sale and the sale from a prepaid balance added to the day.
  static inline int split_cash = 0, split_card = 0, prepaid_sales = 0, prepaid_charged = 0;

  static std::vector<std::pair<std::string, std::string>> environment() {
    return {{"XDG_RUNTIME_DIR", (home / "run").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"NO_AT_BRIDGE", "1"},
            {"MIRELUND_HOSTED_TLS_CERTIFICATE", (state / "cert.pem").string()},
            {"MIRELUND_SERIAL_DIR", serial->path().string()},
            {"MIRELUND_SPEECH_PROGRAM", (build / "bin" / "speech_recorder").string()},
            {"RECORDER_OUT", (work / "speech.log").string()},
            {"RECORDER_VOICES", "ko,en"}};
  }

  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) throw std::runtime_error("this test needs a display: run it through app/day/run-day.sh");
    root = setting("DAY_ROOT");
    build = setting("DAY_BUILD");
    work = setting("DAY_WORK");
    state = setting("DAY_STATE");
    artifacts = setting("DAY_ARTIFACTS");
    home = work / "home";
    program = build / "bin" / "mirelund_pos";
    fs::create_directories(home / "run");
    serial = std::make_unique<testkit::SerialFolder>();
    receipt = std::make_unique<testkit::FakePrinter>();
    kitchen = std::make_unique<testkit::FakePrinter>();
    serial->link("COM1", receipt->pty());
    serial->link("COM2", kitchen->pty());
    driver = std::make_unique<testkit::WebDriver>(environment());
  }

  // A step that failed with the service away leaves it running for the next.
  void TearDown() override {
    if (service_is_down) service_up();
  }

  static void TearDownTestSuite() {
    session.reset();
    driver.reset();
    std::ofstream(artifacts / "measures.json") << measures.dump(2) << "\n";
    std::printf("desktop day measures: %s\n", measures.dump().c_str());
    kitchen.reset();
    receipt.reset();
    serial.reset();
  }

  // Runs `body` with the page helpers; fails the test on a thrown error.
  static json page(const std::string& body) {
    const json answer = session->run(kPageHelpers + body);
    EXPECT_TRUE(answer.contains("ok")) << answer.dump() << "\n in: " << body;
    return answer.value("ok", json());
  }

  static bool shows(const std::string& text, double seconds = 15) {
    return session->wait_for("document.body && document.body.innerText.includes(" + js(text) + ")", seconds);
  }

  static void shot(const std::string& name) {
    session->run("await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)));");
    char number[16];
    std::snprintf(number, sizeof number, "%02d-", ++shots);
    std::ofstream(artifacts / (number + name + ".png"), std::ios::binary) << session->screenshot_png();
  }

  static std::string sql(const std::string& statement) {
    auto done = platform::run_and_capture(
        {(root / "hosted" / "cluster.sh").string(), {"psql", state.string(), "-At", "-c", statement}, {}},
        std::chrono::seconds(30));
    EXPECT_TRUE(done && done->exit_code == 0) << statement;
    std::string out = done ? done->standard_output : "";
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  static bool database_shows(const std::string& query, const std::string& expected) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (sql(query) == expected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  // The program's own process in this test's process namespace.
  static std::optional<pid_t> program_process() {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code ec;
      if (fs::read_symlink(entry.path() / "exe", ec) == program) return static_cast<pid_t>(std::stoi(name));
    }
    return std::nullopt;
  }

  // Starts the program and answers the milliseconds until `text` showed.
  static double start_until(const std::string& text) {
    const auto started = Clock::now();
    session = std::make_unique<testkit::WebDriverSession>(*driver, program.string());
    EXPECT_TRUE(shows(text, 30)) << "no \"" << text << "\" after the start";
    const double elapsed = ms_since(started);
    main_window = session->current_window();
    return elapsed;
  }

  // Ends the program as the cashier does, by closing its window, and waits
  // until it is gone (a program still running would take the next start over).
  static void end_program() {
    try {
      session->run("window.__MIRELUND_SHELL__.invoke('shell:window.close', {label: 'main'}); return null;");
    } catch (const std::exception&) {
      // The page may go before its answer.
    }
    for (int attempt = 0; attempt < 100 && program_process(); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(program_process()) << "the program did not end";
    session.reset();
  }

  // The proportional memory of the program: its process and all the
  // processes under it (web content, network), in kB, in all and by name.
  // The program's process and all the processes under it (web content,
  // network), with their names.
  static std::map<pid_t, std::string> program_tree() {
    const auto top = program_process();
    if (!top) return {};
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, std::string> name_of;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      auto stat = platform::read_file(entry.path() / "stat");
      if (!stat) continue;
      // "pid (comm) state ppid ...": the name may hold spaces, the last ')' ends it.
      const auto name_end = stat->rfind(')');
      int ppid = 0;
      std::sscanf(stat->c_str() + name_end + 2, "%*c %d", &ppid);
      const pid_t pid = std::stoi(name);
      parent[pid] = ppid;
      name_of[pid] = stat->substr(stat->find('(') + 1, name_end - stat->find('(') - 1);
    }
    std::map<pid_t, std::string> tree;
    for (const auto& [pid, ppid] : parent) {
      pid_t up = pid;
      while (up > 1 && up != *top) up = parent.count(up) ? parent[up] : 0;
      if (up == *top) tree[pid] = name_of[pid];
    }
    return tree;
  }

  // The files the program's processes have mapped (the program, its
  // libraries, the web engine's processes, fonts).
  static std::set<std::string> program_files() {
    std::set<std::string> files;
    for (const auto& [pid, name] : program_tree()) {
      std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
      for (std::string line; std::getline(maps, line);) {
        const auto at = line.find(" /");
        if (at != std::string::npos && line.find(" (deleted)") == std::string::npos) files.insert(line.substr(at + 1));
      }
      std::error_code ec;
      const auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
      if (!ec) files.insert(exe.string());
    }
    return files;
  }

  // Drops `files` from the system's page cache, as far as nothing else maps
  // them (the next start reads them from the disk again), and answers how
  // many kB they hold and how many stayed in the cache.
  static json evict(const std::set<std::string>& files) {
    const long page = sysconf(_SC_PAGESIZE);
    long total = 0, resident = 0;
    for (const auto& file : files) {
      const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      struct stat facts {};
      if (fstat(fd, &facts) == 0 && facts.st_size > 0) {
        void* map = mmap(nullptr, facts.st_size, PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
          std::vector<unsigned char> in_cache((facts.st_size + page - 1) / page);
          if (mincore(map, facts.st_size, in_cache.data()) == 0) {
            total += static_cast<long>(in_cache.size());
            resident += std::count_if(in_cache.begin(), in_cache.end(), [](unsigned char c) { return c & 1; });
          }
          munmap(map, facts.st_size);
        }
      }
      close(fd);
    }
    return {{"files", files.size()}, {"kb", total * page / 1024}, {"kb_still_cached", resident * page / 1024}};
  }

  // The proportional memory of the program's processes, in kB, in all and by name.
  static json program_pss_kb() {
    const auto tree = program_tree();
    if (tree.empty()) return nullptr;
    json by_process = json::array();
    long total = 0;
    for (const auto& [pid, name] : tree) {
      auto rollup = platform::read_file("/proc/" + std::to_string(pid) + "/smaps_rollup");
      if (!rollup) continue;
      const auto at = rollup->find("\nPss:");
      if (at == std::string::npos) continue;
      const long pss = std::strtol(rollup->c_str() + at + 5, nullptr, 10);
      total += pss;
      by_process.push_back({{"process", name}, {"pss_kb", pss}});
    }
    return {{"total_kb", total}, {"processes", by_process}};
  }

  // Waits until `condition` (JavaScript, with the page helpers) holds.
  static bool page_shows(const std::string& condition, double seconds = 15) {
    const auto limit = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < limit) {
      if (session->run(kPageHelpers + "return !!(" + condition + ");").value("ok", json()) == json(true)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  static bool eventually(const std::function<bool()>& holds, double seconds) {
    const auto limit = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < limit) {
      if (holds()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return holds();
  }

  // A native call of the program, from its page.
  static json native(const std::string& cmd, const json& args) {
    return page("return await window.__MIRELUND_SHELL__.invoke(" + js(cmd) + ", " + args.dump() + ");");
  }

  // The records the page sent with `cmd` since the prints were first noted.
  static std::vector<json> prints(const std::string& cmd) {
    std::vector<json> records;
    const json texts = page("return (window.__prints ?? []).filter((p) => p.cmd === " + js(cmd) + ").map((p) => p.args);");
    for (const auto& text : texts) records.push_back(json::parse(text.get<std::string>()));
    return records;
  }

  // Types `text` into the field at `css` as a keyboard would, after clearing it.
  static void type_into(const std::string& css, const std::string& text) {
    const json found = session->command("POST", "/element", {{"using", "css selector"}, {"value", css}});
    const std::string element = found.begin().value().get<std::string>();
    session->command("POST", "/element/" + element + "/clear", json::object());
    session->command("POST", "/element/" + element + "/value", {{"text", text}});
  }

  // The card agent's next reply (the pipe run-day.sh holds open).
  static void agent_push(const json& reply) { agent_script({{"push", reply}}); }
  // Forgets the replies pushed for requests that did not come.
  static void agent_drop_pushed() { agent_script({{"drop_pushed", true}}); }
  // The agent answers each line with its number once it took effect; waiting
  // for that keeps the request the line scripts from overtaking it.
  static void agent_script(const json& line) {
    static int sent = 0;
    {
      std::ofstream pipe(work / "agent" / "input");
      pipe << line.dump() << "\n";
    }
    const std::string applied = json{{"applied", ++sent}}.dump();
    EXPECT_TRUE(eventually(
        [&] {
          const auto log = platform::read_file(artifacts / "agent-requests.jsonl");
          return log && log->find(applied) != std::string::npos;
        },
        10))
        << "the card agent did not take " << line.dump();
  }

  // The card agent run-day.sh started is still that very process: nothing
  // stopped it. (A stopped one lingers as a zombie without a command line.)
  static bool agent_lives() {
    const auto command_line = platform::read_file(fs::path("/proc") / setting("DAY_AGENT_PID") / "cmdline");
    return command_line && command_line->starts_with(std::string("EasyCard.exe\0", 13));
  }

  // The requests of one kind the agent received ("D1" approval, "D4"
  // cancellation, ...): the slots of each request text.
  static std::vector<std::vector<std::string>> agent_requests(const std::string& kind) {
    std::vector<std::vector<std::string>> found;
    std::ifstream log(artifacts / "agent-requests.jsonl");
    for (std::string line; std::getline(log, line);) {
      const json entry = json::parse(line, nullptr, false);
      if (!entry.is_object() || !entry.contains("target")) continue;
      const std::string target = entry["target"];
      const auto at = target.find("REQ=");
      if (at == std::string::npos) continue;
      const std::string raw = target.substr(at + 4, target.find('&', at) - at - 4);
      std::string text;
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size()) {
          text += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          text += raw[i] == '+' ? ' ' : raw[i];
        }
      }
      std::vector<std::string> slots;
      std::stringstream split(text);
      for (std::string slot; std::getline(split, slot, '^');) slots.push_back(slot);
      if (!slots.empty() && slots[0] == kind) found.push_back(slots);
    }
    return found;
  }

  static json approval(const std::string& number, int amount) {
    return {{"encoding", "euc-kr"},
            {"fields",
             {{"SUC", "00"}, {"RS04", "0000"}, {"RS09", number}, {"RS08", "2612170" + number.substr(number.size() - 5)},
              {"RS07", "261217103000"}, {"RQ07", std::to_string(amount / 1000) + "," + std::to_string(amount % 1000 + 1000).substr(1)},
              {"RQ04", "536148******7788"}, {"RS12", "신한카드"}, {"MSG", "정상승인"}}}};
  }

  // Now as the card terminal writes it: YYMMDDhhmmss in Korea time.
  static std::string terminal_now() {
    const std::time_t korea = std::time(nullptr) + 9 * 3600;
    std::tm utc{};
    gmtime_r(&korea, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%y%m%d%H%M%S", &utc);
    return text;
  }

  // The hosted service and its database go away, and come back with their data.
  static void service_down() {
    service_is_down = true;
    auto done = platform::run_and_capture({(root / "hosted" / "stop.sh").string(), {state.string()}, {}},
                                          std::chrono::seconds(60));
    ASSERT_TRUE(done && done->exit_code == 0) << "the service did not stop";
  }
  static void service_up() {
    auto done = platform::run_and_capture(
        {(root / "hosted" / "start.sh").string(), {setting("DAY_SERVICE"), state.string(), "54321", "--keep"}, {}},
        std::chrono::seconds(60));
    ASSERT_TRUE(done && done->exit_code == 0) << "the service did not start again";
    service_is_down = false;
  }

  static void log_in(const std::string& name, const std::string& pin) {
    ASSERT_TRUE(page_shows("withText('.login-staff-card', " + js(name) + ")", 30)) << "no " << name << " to log in";
    page("return press('.login-staff-card', " + js(name) + ");");
    ASSERT_TRUE(shows("PIN 번호를 입력하세요"));
    for (const char digit : pin) page("return press('.pos-keypad-key', " + js(std::string(1, digit)) + ", document, true);");
    ASSERT_TRUE(session->wait_for("document.querySelector('.layout-header')", 20));
  }

  static void open_order_screen() {
    page("return press('.layout-nav-entry', '🛒');");
    ASSERT_TRUE(page_shows("withText('.menu-card', '아메리카노')", 20));
  }

  // Leaves a sale that ended on the dialog: the dialog closed, the cart emptied.
  static void leave_sale() {
    // The error step offers a retry, which leads back to the tender choice and its close button.
    for (int attempt = 0; attempt < 50 && page("return Boolean(payment());") == json(true); ++attempt) {
      page("const close = payment().querySelector('[aria-label=\"닫기\"]') ?? withText('button', '닫기', payment(), true);"
           " if (close) { close.click(); return true; }"
           " const retry = withText('button', '다시 시도', payment(), true); if (retry) retry.click(); return true;");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(session->wait_for("!" + kPayment, 20));
    if (page("return Boolean(withText('button', '전체 삭제'));") == json(true)) page("return press('button', '전체 삭제');");
    ASSERT_TRUE(shows("주문할 상품을 선택하세요"));
  }

  // The count of the store's orders paid with one approval (that of a card
  // payment, or of a card line of a split payment).
  static std::string approved_orders(const std::string& approval_no) {
    return "select count(*) from public.order_payments where store_id = '" + kStoreId + "' and " + names_approval(approval_no);
  }
  static std::string names_approval(const std::string& approval_no, const std::string& card_info = "card_info") {
    return "(" + card_info + " -> 'kicc_terminal' ->> 'approval_no' = '" + approval_no + "' or jsonb_path_exists(" + card_info +
           ", '$.split_payments[*].kicc_terminal.approval_no ? (@ == $n)', jsonb_build_object('n', '" + approval_no + "')))";
  }
  // The count of the store's prepaid charges paid with one approval.
  static std::string approved_charges(const std::string& approval_no) {
    return "select count(*) from public.store_prepaid_transactions where store_id = '" + kStoreId +
           "' and kind = 'charge' and approval_no = '" + approval_no + "'";
  }

  // What became of one approval: an order, a cancellation at the terminal,
  // or (its outcome unproven) headquarters' list with no order made of it;
  // exactly one of them, and no journal holds it live. Answers which.
  static std::string approval_outcome(const std::string& approval_no) {
    const int orders = std::stoi(sql(approved_orders(approval_no)));
    const int charges = std::stoi(sql(approved_charges(approval_no)));
    if (charges > 0) {
      EXPECT_EQ(charges, 1) << approval_no;
      EXPECT_EQ(orders, 0) << approval_no << " paid a charge and an order";
      EXPECT_TRUE(native("terminal_wal_load", {{"scope", "prepaid-charge"}}).is_null()) << "the charge journal holds a charge";
      return "prepaid charge";
    }
    int cancelled = 0;
    for (const auto& slots : agent_requests("D4")) {
      if (std::find(slots.begin(), slots.end(), approval_no) != slots.end()) ++cancelled;
    }
    int handed_over = 0;
    const json archive = native("terminal_wal_load", {{"scope", "purchase-archive"}});
    for (const auto& entry : archive.is_object() ? archive["entries"] : json::array()) {
      if (entry["entry"].contains("approval") && entry["entry"]["approval"].value("approval_no", "") == approval_no) {
        // The record of a cancellation the terminal confirmed is kept as its evidence, not handed over.
        if (entry["entry"].value("reason", "") != "RECOVERY_TERMINAL_CANCELLATION_CONFIRMED") ++handed_over;
        EXPECT_EQ(sql("select count(*) from public.orders where client_order_id::text = '" +
                      entry["entry"].value("clientOrderId", "?") + "'"),
                  std::to_string(orders))
            << entry.dump();
      }
    }
    EXPECT_TRUE(native("terminal_wal_load", {{"scope", "purchase"}}).is_null()) << "the purchase journal holds a sale";
    EXPECT_TRUE(native("terminal_wal_load", {{"scope", "offline-order-queue"}}).is_null()) << "an order still waits";
    EXPECT_LE(orders, 1) << approval_no;
    if (orders == 1) {
      // A cancellation of an order's approval is its refund.
      if (cancelled == 0) return "order";
      EXPECT_EQ(cancelled, 1) << approval_no;
      // Refunded before it was picked up, the order is cancelled; after, refunded.
      const std::string status = sql("select o.status from public.orders o join public.order_payments p on p.order_id = o.id"
                                     " where p.store_id = '" + kStoreId + "' and " + names_approval(approval_no, "p.card_info"));
      EXPECT_TRUE(status == "cancelled" || status == "refunded") << approval_no << " was cancelled at the terminal, its order is " << status;
      return "order, refunded";
    }
    EXPECT_EQ(cancelled + (handed_over > 0 ? 1 : 0), 1)
        << approval_no << ": no order, " << cancelled << " cancellations, " << handed_over << " entries on headquarters' list";
    return cancelled == 1 ? "cancellation" : "headquarters";
  }

  static std::string kill_between_approval_and_commit(const std::string& approval_no, std::chrono::seconds restart_after,
                                                      const std::string& name, const json& next_reply = nullptr);

  // An americano in the cart and the payment dialog on its tender choice, its
  // tenders offered once the check of earlier payment records has run.
  static void start_sale() {
    ASSERT_NO_FATAL_FAILURE(open_payment());
    ASSERT_TRUE(page_shows("withText('h2', '결제 수단 선택', payment()) && !withText('button', '💳 신용카드', payment()).disabled", 20));
  }
  static void open_payment() {
    ASSERT_NO_FATAL_FAILURE(add_americano());
    page("return press('button', '💳 결제하기');");
    ASSERT_TRUE(session->wait_for("[...document.querySelectorAll('button')].some((b) => b.textContent.includes('아니오 (바로 결제)'))"));
    page("return press('button', '아니오 (바로 결제)');");
    ASSERT_TRUE(session->wait_for(kPayment));
  }

  // An americano with the choices its option dialog preselects (HOT, R).
  static void add_americano() {
    page("return press('.menu-card', '아메리카노');");
    ASSERT_TRUE(session->wait_for("[...document.querySelectorAll('[role=dialog]')].some(d => d.textContent.includes('아메리카노'))"));
    page("return press('button', '주문 담기 · 2,800원', dialog('아메리카노'));");
    ASSERT_TRUE(session->wait_for("![...document.querySelectorAll('[role=dialog]')].some(d => d.textContent.includes('주문 담기'))"));
  }

  // The store uses pagers: the number is asked for once the order exists.
  static void enter_pager(int number) {
    const std::string pager = "[role=dialog][aria-label=\"진동벨 번호를 입력하세요\"]";
    ASSERT_TRUE(session->wait_for("document.querySelector(" + js(pager + " input") + ")", 60)) << "no pager dialog";
    type_into(pager + " input", std::to_string(number));
    page("return press('button', '확인 · 번호 저장', document.querySelector(" + js(pager) + "));");
    ASSERT_TRUE(session->wait_for("!document.querySelector(" + js(pager) + ")", 20));
  }

  // The sale's success screen: its receipt asked for or not, then the next sale.
  static void finish_sale(bool print) {
    ASSERT_TRUE(session->wait_for(paid_heading("결제 완료"), 60));
    if (print) {
      page("const box = withText('label', '영수증 출력', payment()).querySelector('input');"
           " if (!box.checked) box.click(); return true;");
    }
    page("return press('button', '새 주문 시작', payment());");
    ASSERT_TRUE(session->wait_for("!" + kPayment, 30));
  }

  // What `printer` received after its first `after` bytes, once something
  // came and it has been quiet a while, without the status queries
  // (DLE EOT 1) the program sends before a job: they are no part of it.
  static std::string settled(const testkit::FakePrinter& printer, std::size_t after) {
    std::size_t seen = 0;
    auto quiet_since = Clock::now();
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < limit) {
      const std::size_t now = printer.received().size();
      if (now != seen) {
        seen = now;
        quiet_since = Clock::now();
      } else if (now > after && ms_since(quiet_since) > 1500) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string job = printer.received().substr(std::min(after, printer.received().size()));
    while (job.rfind("\x10\x04\x01", 0) == 0) job.erase(0, 3);
    return job;
  }

  // What the native command `cmd` prints for `record` on a printer of its own
  // (the command runner), its clock set to the first date and time printed
  // in `printed` (Korea time): a job printed as "HH:MM" or "HH:MM:SS" of the
  // day it shows.
  static std::string printed_by_runner(const std::string& cmd, const json& record, const std::string& printed) {
    const std::time_t korea = std::time(nullptr) + 9 * 3600;
    std::tm korea_parts{};
    gmtime_r(&korea, &korea_parts);
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%d", &korea_parts);
    std::smatch date, clock;
    std::string day = today, time = "12:00:00";
    if (std::regex_search(printed, date, std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]"))) day = date.str();
    if (std::regex_search(printed, clock, std::regex("[0-2][0-9]:[0-5][0-9](:[0-5][0-9])?"))) {
      time = clock.str().size() == 5 ? clock.str() + ":00" : clock.str();
    }
    const std::string at = day + "T" + time + "+09:00";

    testkit::SerialFolder folder;
    testkit::FakePrinter printer;
    folder.link("COM1", printer.pty());
    const fs::path runner_home = work / "runner";
    fs::create_directories(runner_home);
    setenv("XDG_CONFIG_HOME", (runner_home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (runner_home / "data").c_str(), 1);
    {
      testkit::PipedProcess runner((build / "bin" / "pos_invoke").string(),
                                   {"--serial-dir", folder.path().string(), "--now", at});
      json printer_config;
      printer_config["cmd"] = "set_printer_config";
      printer_config["args"]["printers"] = json::array(
          {{{"port", "COM1"}, {"baud_rate", 115200}, {"receipt", true}, {"kitchen", true}}});
      runner.write_line(printer_config.dump());
      json print;
      print["cmd"] = cmd;
      print["args"]["data"] = record;
      runner.write_line(print.dump());
      runner.close_input();
      const std::string answers = runner.read_all();
      runner.wait_for_exit();
      std::ofstream(artifacts / "runner-answers.txt", std::ios::app) << cmd << ": " << answers;
    }
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    return settled(printer, 0);
  }

  // The program's windows on the screen (X window ids), by the process that made them.
  static std::set<std::string> program_windows() {
    std::set<std::string> windows;
    const auto top = program_process();
    if (!top) return windows;
    auto found = platform::run_and_capture({"xdotool", {"search", "--onlyvisible", "--pid", std::to_string(*top)}, {}},
                                           std::chrono::seconds(30));
    std::stringstream ids(found ? found->standard_output : "");
    for (std::string id; ids >> id;) windows.insert(id);
    return windows;
  }

  // Answers the save dialog the program opened (its window new since
  // `before`) as a person would, with keys through the X server: the path,
  // then Return. Each step is its own xdotool call, so the keys come from the
  // keyboard and not as events sent to a window, which GTK ignores.
  static void answer_save_dialog(const std::set<std::string>& before, const fs::path& path) {
    std::string dialog;
    ASSERT_TRUE(eventually(
        [&] {
          for (const auto& id : program_windows()) {
            if (!before.count(id)) dialog = id;
          }
          return !dialog.empty();
        },
        30))
        << "no save dialog";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
             {"windowfocus", "--sync", dialog}, {"key", "ctrl+a"}, {"type", "--delay", "20", path.string()}, {"key", "Return"}}) {
      auto done = platform::run_and_capture({"xdotool", step, {}}, std::chrono::seconds(30));
      ASSERT_TRUE(done && done->exit_code == 0) << "xdotool " << step.front();
    }
  }

  // Compares the bytes a printer received for a job with the native print of
  // the record the page sent; both land in the artefacts as NAME.bin and
  // NAME-expected.bin.
  static void expect_printed_as_native(const std::string& name, const std::string& printed, const std::string& cmd,
                                       const json& record) {
    const std::string expected = printed_by_runner(cmd, record, printed);
    std::ofstream(artifacts / (name + ".bin"), std::ios::binary) << printed;
    std::ofstream(artifacts / (name + "-expected.bin"), std::ios::binary) << expected;
    EXPECT_FALSE(expected.empty()) << name;
    EXPECT_TRUE(printed == expected) << name << " differs from the native print of the same record (" << name
                                     << ".bin, " << name << "-expected.bin)";
  }
};

TEST_F(DesktopDay, PairsWithTheSeedsCodeAndStartsAgainOnTheLoginScreen) {
  measures["first_start_to_pairing_screen_ms"] = start_until("연결하기");
  shot("pairing");
  const json box = session->command("POST", "/element", {{"using", "css selector"}, {"value", ".pairing-code-box"}});
  const std::string element = box.begin().value().get<std::string>();
  session->command("POST", "/element/" + element + "/click", json::object());
  json keys = json::array();
  for (const char key : std::string("7q4k2p")) {
    keys.push_back({{"type", "keyDown"}, {"value", std::string(1, key)}});
    keys.push_back({{"type", "keyUp"}, {"value", std::string(1, key)}});
  }
  session->command("POST", "/actions", {{"actions", {{{"type", "key"}, {"id", "keyboard"}, {"actions", keys}}}}});
  page("return press('button', '연결하기');");
  ASSERT_TRUE(shows("직원을 선택해주세요", 30));
  shot("login-after-pairing");
  // The printers as the first start found them, with nothing configured: the
  // first prints receipts, the second kitchen tickets; every receipt of the
  // day below comes out of the one detected as the receipt printer.
  json status = native("check_printer", json::object());
  for (int attempt = 0; attempt < 100 && status.value("printers", json::array()).size() < 2; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    status = native("check_printer", json::object());
  }
  EXPECT_EQ(status.value("connected", false), true) << status.dump();
  std::vector<std::string> roles;
  for (const json& printer : status.value("printers", json::array())) {
    roles.push_back(printer.value("port", "") + (printer.value("receipt", false) ? " receipt" : "") +
                    (printer.value("kitchen", false) ? " kitchen" : ""));
  }
  EXPECT_EQ(roles, (std::vector<std::string>{"COM1 receipt", "COM2 kitchen"})) << status.dump();

  // Starts of the paired program: the first with no web cache (as after an
  // install or a cleaned profile), then also with the program's files out of
  // the page cache (as after the machine started), then with the caches of
  // the last run.
  ASSERT_NO_FATAL_FAILURE(end_program());
  fs::remove_all(home / "cache");
  measures["start_to_login_screen_ms"]["cold_no_web_cache"] = start_until("직원을 선택해주세요");
  const auto files = program_files();
  ASSERT_NO_FATAL_FAILURE(end_program());
  fs::remove_all(home / "cache");
  const json evicted = evict(files);
  measures["start_to_login_screen_ms"]["cold_out_of_page_cache"] = start_until("직원을 선택해주세요");
  measures["start_to_login_screen_ms"]["evicted"] = evicted;
  std::vector<double> warm;
  for (int run = 0; run < 3; ++run) {
    ASSERT_NO_FATAL_FAILURE(end_program());
    warm.push_back(start_until("직원을 선택해주세요"));
  }
  measures["start_to_login_screen_ms"]["warm_runs"] = warm;
  measures["start_to_login_screen_ms"]["warm_median"] = median(warm);
  shot("login-after-start");
  // The program's start-up check reached the card agent's stand-in at its fixed address.
  auto agent = platform::read_file(artifacts / "agent-requests.jsonl");
  EXPECT_TRUE(agent && agent->find("\"target\"") != std::string::npos) << "the card agent heard nothing";
}

TEST_F(DesktopDay, LogsInOnOneMonitorAndTheDisplayNeverCoversTheOrderScreen) {
  ASSERT_TRUE(session);
  ASSERT_NO_FATAL_FAILURE(log_in("박지호", "1234"));
  // One monitor under Xvfb: nothing faces the customer, so the sales page
  // opens no display by itself and the main window stays the one on screen.
  const auto other_window = [] {
    for (const auto& handle : session->windows()) {
      if (handle != main_window) return handle;
    }
    return std::string();
  };
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(other_window(), "") << "a customer display opened by itself over the only monitor";
  shot("logged-in-one-monitor");
  // Asked for with "듀얼", it opens as a frameless 1024×768 window that is not
  // kept on top, so the cashier can bring the order screen back in front.
  page("return press('button', '듀얼');");
  std::string display;
  for (int attempt = 0; attempt < 100 && display.empty(); ++attempt) {
    display = other_window();
    if (display.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(display.empty()) << "no customer display window after 듀얼";
  const json state = page("return await window.__MIRELUND_SHELL__.invoke('shell:window.state', {label: 'customer-display'});");
  EXPECT_EQ(state.value("title", ""), "Mirelund 고객 디스플레이") << state.dump();
  EXPECT_EQ(state.value("width", 0), 1024);
  EXPECT_EQ(state.value("height", 0), 768);
  EXPECT_EQ(state.value("decorated", true), false);
  EXPECT_EQ(state.value("alwaysOnTop", true), false);
  session->switch_to(display);
  EXPECT_TRUE(session->wait_for("location.pathname === '/customer-display' && document.querySelector('.customer-display')", 20));
  EXPECT_EQ(page("return window.__MIRELUND_SHELL__.label;"), "customer-display");
  shot("customer-display-waiting");
  session->switch_to(main_window);
  // The main window is still the cashier's: its buttons answer.
  EXPECT_TRUE(session->wait_for("document.querySelector('.dual-screen-on') !== null", 10));
}

TEST_F(DesktopDay, PutsTwoMenusWithOptionsInTheCartAndTheDisplayShowsIt) {
  ASSERT_TRUE(session);
  page("return press('.layout-nav-entry', '🛒');");
  ASSERT_TRUE(session->wait_for("location.pathname === '/order' && [...document.querySelectorAll('.menu-card')]"
                               ".some((c) => c.textContent.includes('헤이즐넛라떼'))", 20));
  page("return press('.menu-card', '헤이즐넛라떼');");
  ASSERT_TRUE(session->wait_for("[...document.querySelectorAll('[role=dialog]')].some(d => d.textContent.includes('헤이즐넛라떼'))"));
  page("const d = dialog('헤이즐넛라떼'); choose(d, 'L'); return choose(d, '샷 추가');");
  shot("options");
  page("return press('button', '주문 담기 · 5,500원', dialog('헤이즐넛라떼'));");
  page("return press('.menu-card', '유자에이드');");
  ASSERT_TRUE(session->wait_for("[...document.querySelectorAll('[role=dialog]')].some(d => d.textContent.includes('유자에이드'))"));
  page("const d = dialog('유자에이드'); choose(d, 'L'); return press('button', '주문 담기 · 5,500원', d);");
  ASSERT_TRUE(session->wait_for("document.querySelectorAll('.order-line').length === 2"));
  EXPECT_EQ(page("return all('.order-line .order-line-options').map((e) => e.innerText.trim());"),
            json({"ICE\nL\n샷 추가", "ICE\nL"}));
  const json totals = page("return summary();");
  EXPECT_EQ(totals.value("주문 수량", ""), "2") << totals.dump();
  EXPECT_EQ(totals.value("공급가액", ""), "11,000원") << totals.dump();
  EXPECT_EQ(totals.value("할인 합계", ""), "0원") << totals.dump();
  EXPECT_EQ(totals.value("합계", ""), "11,000원") << totals.dump();
  shot("cart");

  // The customer display window shows the same cart.
  const std::string display = [] {
    for (const auto& handle : session->windows()) {
      if (handle != main_window) return handle;
    }
    return std::string();
  }();
  ASSERT_FALSE(display.empty());
  session->switch_to(display);
  EXPECT_TRUE(session->wait_for("(() => { const t = document.body.innerText;"
                                " return ['헤이즐넛라떼', '유자에이드', '샷 추가', '11,000원'].every((s) => t.includes(s)); })()",
                                15))
      << page("return document.body.innerText;").dump();
  shot("customer-display-cart");
  session->switch_to(main_window);

  // A tap on a menu to the new total painted: the pointer goes through the
  // web view's own input path (a WebDriver element click), and the page
  // notes the time from the click event's creation to the frame after the
  // total changed.
  std::vector<double> taps;
  const json cookie = session->command(
      "POST", "/element",
      {{"using", "xpath"}, {"value", "//*[contains(concat(' ', @class, ' '), ' menu-card ') and contains(., '버터쿠키')]"}});
  const std::string cookie_id = cookie.begin().value().get<std::string>();
  for (int tap = 0; tap < 7; ++tap) {
    page("window.__tap = new Promise((measured) => addEventListener('click', (event) => {"
         "  const before = summary()['합계'];"
         "  const check = () => summary()['합계'] !== before"
         "    ? requestAnimationFrame(() => measured(performance.now() - event.timeStamp)) : requestAnimationFrame(check);"
         "  check();"
         "}, {capture: true, once: true})); return true;");
    session->command("POST", "/element/" + cookie_id + "/click", json::object());
    const json elapsed = page("return await window.__tap;");
    if (elapsed.is_number()) taps.push_back(elapsed.get<double>());
  }
  EXPECT_EQ(page("return summary()['합계'];"), "28,500원");
  measures["tap_menu_to_total_ms"] = {{"runs", taps}, {"median", median(taps)},
                                      {"max", taps.empty() ? 0 : *std::max_element(taps.begin(), taps.end())}};
  measures["program_pss_two_windows"]["order_screen"] = program_pss_kb();
  page("return press('button', '전체 삭제');");
  EXPECT_TRUE(shows("주문할 상품을 선택하세요"));

  // The americano is sold with its options: ICE, the large size and an
  // extra shot, at the store's prices (2,800 + the store's L 700 + 500).
  page("return press('.menu-card', '아메리카노');");
  ASSERT_TRUE(session->wait_for("[...document.querySelectorAll('[role=dialog]')].some(d => d.textContent.includes('아메리카노'))"));
  // ICE is the dialog's first temperature; tapping it again would take it back.
  EXPECT_EQ(page("return all('.option-choice.chosen', dialog('아메리카노')).map((e) => e.firstElementChild.textContent.trim());"),
            json({"ICE", "R"}));
  page("const d = dialog('아메리카노'); choose(d, 'L'); return choose(d, '샷 추가');");
  shot("americano-options");
  page("return press('button', '주문 담기 · 4,000원', dialog('아메리카노'));");
  ASSERT_TRUE(session->wait_for("document.querySelectorAll('.order-line').length === 1"));
  EXPECT_EQ(page("return all('.order-line .order-line-options').map((e) => e.innerText.trim());"), json({"ICE\nL\n샷 추가"}));
  EXPECT_EQ(page("return summary()['합계'];"), "4,000원");
  page("return press('button', '전체 삭제');");
  EXPECT_TRUE(shows("주문할 상품을 선택하세요"));
}

TEST_F(DesktopDay, AnAppOrderIsTicketedAcceptedMadeAndPickedUp) {
  ASSERT_TRUE(session);
  page("return press('a', '주문내역');");
  ASSERT_TRUE(session->wait_for("document.querySelector('[data-screen=\"queue\"]')", 20));
  ASSERT_TRUE(shows("A-001", 20));
  // What the printer heard so far: the status queries of the starts, no ticket of the seed's orders.
  const std::size_t before = kitchen->received().size();
  EXPECT_EQ(kitchen->received().find("A-001"), std::string::npos) << "the seed's orders were ticketed";

  const std::string id = sql("select gen_random_uuid()");
  sql("insert into public.orders (id, store_id, order_number, display_number, status, channel, pickup_type,"
      " customer_name, customer_phone, total, subtotal, payment_method) values ('" + id + "', '" + kStoreId +
      "', 'A-101', 'A-101', 'pending', 'app', 'takeout', '정하늘', '01098765432', 9000, 9000, 'card');"
      "insert into public.order_items (order_id, store_id, line_no, menu_name, quantity, unit_price, total_price,"
      " selected_options) values ('" + id + "', '" + kStoreId + "', 1, '카페라떼', 2, 4500, 9000, '[{\"name\": \"ICE\"}]');"
      "insert into public.order_payments (order_id, store_id, method, amount) values ('" + id + "', '" + kStoreId +
      "', 'card', 9000);");
  const std::string card = "[...document.querySelectorAll('.queue-card')].find((c) => "
                           "c.querySelector('.queue-card-number')?.textContent.trim() === 'A-101')";
  ASSERT_TRUE(session->wait_for(card, 30)) << "the app order did not reach the queue";
  shot("queue-new-app-order");

  // The ticket, byte for byte as the native print command prints the order.
  const std::string ticket = settled(*kitchen, before);
  const json record = {{"order_number", "A-101"},
                       {"order_id", id},
                       {"ticket_title", "[ 앱 주문 ]"},
                       {"order_type", "[포장]"},
                       {"items", {{{"name", "[ICE] 카페라떼"}, {"qty", 2}}}},
                       {"customer_name", "정하늘"},
                       {"customer_phone", "010-****-5432"}};
  expect_printed_as_native("kitchen-ticket-app-order", ticket, "print_kitchen_ticket", record);

  const std::string status = "select status from public.orders where id = '" + id + "'";
  page("return press('button', '접수', " + card + ", true);");
  ASSERT_TRUE(session->wait_for("[...document.querySelectorAll('[role=dialog]')].some(d => d.textContent.includes('예상시간 설정'))"));
  page("return press('button', '10분', dialog('예상시간 설정'), true);");
  EXPECT_TRUE(database_shows(status, "accepted"));
  shot("queue-accepted");
  ASSERT_TRUE(session->wait_for("[...(" + card + ")?.querySelectorAll('button') ?? []].some((b) => b.textContent.trim() === '완료')"));
  page("return press('button', '완료', " + card + ", true);");
  EXPECT_TRUE(database_shows(status, "ready"));
  ASSERT_TRUE(session->wait_for("[...(" + card + ")?.querySelectorAll('button') ?? []].some((b) => b.textContent.trim() === '픽업완료')"));
  shot("queue-ready");
  measures["program_pss_two_windows"]["queue_screen"] = program_pss_kb();
  page("return press('button', '픽업완료', " + card + ", true);");
  EXPECT_TRUE(database_shows(status, "completed"));
  EXPECT_TRUE(session->wait_for("!(" + card + ")", 15));
  shot("queue-picked-up");
  // One ticket for the order, however often the queue polled meanwhile.
  const auto count = [](const std::string& bytes) {
    std::size_t found = 0;
    for (auto at = bytes.find("A-101"); at != std::string::npos; at = bytes.find("A-101", at + 1)) ++found;
    return found;
  };
  EXPECT_GT(count(ticket), 0u);
  EXPECT_EQ(count(kitchen->received().substr(before)), count(ticket));
  EXPECT_EQ(sql("select count(*) from public.orders where order_number = 'A-101'"), "1");
}

TEST_F(DesktopDay, OpensTheDayWithACountedFloat) {
  ASSERT_TRUE(session);
  page(kNotePrints);
  // The seed's orders of today (and the app order above) move to an earlier
  // day: the day holds only what is sold in it.
  sql("update public.orders set created_at = created_at - interval '3 days' where store_id = '" + kStoreId +
      "' and created_at > now() - interval '2 days'");
  page("return openAdmin();");
  ASSERT_TRUE(page_shows("adminControl(admin.openSwitch)", 20)) << "no switch to open the day";
  page("return pressAdmin(admin.openSwitch);");
  const std::string opening = "document.querySelector('[role=dialog][aria-label=\"영업 시작\"]')";
  ASSERT_TRUE(session->wait_for(opening));
  page("const d = " + opening + ";"
       "for (const [key, times] of [['오만원 더하기', 2], ['천원 더하기', 5]]) for (let i = 0; i < times; i += 1) {"
       "  press(`[aria-label=\"${key}\"]`, undefined, d);"
       "  await new Promise((next) => setTimeout(next, 30));"
       "} return true;");
  EXPECT_TRUE(session->wait_for(opening + "?.textContent.includes('105,000원')"));
  shot("day-opening-count");
  page("return press('button', '영업 시작', " + opening + ", true);");
  ASSERT_TRUE(page_shows("adminControl(admin.closeSwitch)", 20)) << "the day did not open";
  EXPECT_EQ(sql("select open_cash || '|' || (closed_at is null) from public.business_days where store_id = '" + kStoreId + "'"),
            "105000|true");
  shot("day-open");
  // The day was opened the evening before, in Korea time (as at 23:50), so all
  // of what follows happens after its midnight: it stays the day that was
  // opened until it is closed, with its own figures and order numbers.
  sql("update public.business_days set business_date = " + kKoreaYesterday + " where store_id = '" + kStoreId + "'");
}

TEST_F(DesktopDay, SellsInCashWithAPagerAndAKitchenTicket) {
  ASSERT_TRUE(session);
  ASSERT_NO_FATAL_FAILURE(open_order_screen());
  const std::string since = sql("select now()");
  const std::size_t receipt_before = receipt->received().size(), kitchen_before = kitchen->received().size();
  ASSERT_NO_FATAL_FAILURE(start_sale());
  shot("payment-tenders");
  page("return press('button', '💵 현금', payment());");
  ASSERT_TRUE(session->wait_for(kPayment + "?.textContent.includes('현금 결제')"));
  page("return press('button', '+5천', payment(), true);");
  EXPECT_TRUE(session->wait_for(kPayment + "?.querySelector('.payment-cash')?.textContent.includes('2,200원')"));
  shot("payment-cash");
  page("return press('button', '결제 완료', payment(), true);");
  ASSERT_TRUE(session->wait_for(paid_heading("결제 완료"), 30));
  shot("payment-cash-paid");
  ASSERT_NO_FATAL_FAILURE(enter_pager(7));

  const std::string order = "select total || '|' || payment_method || '|' || coalesce(table_number, '')"
                            " from public.orders where store_id = '" + kStoreId + "' and channel = 'pos' and created_at > '" + since + "'";
  EXPECT_TRUE(database_shows(order, "2800|cash|7")) << sql(order);
  // The drawer opened on the receipt printer; the kitchen ticket is the native print of the page's record.
  EXPECT_NE(settled(*receipt, receipt_before).find(std::string("\x1bp\x00\x19\xfa", 5)), std::string::npos) << "no drawer pulse";
  const auto tickets = prints("print_kitchen_ticket");
  ASSERT_FALSE(tickets.empty()) << "no kitchen ticket was asked for";
  expect_printed_as_native("kitchen-ticket-cash-sale", settled(*kitchen, kitchen_before), "print_kitchen_ticket", tickets.back()["data"]);

  const std::size_t before = receipt->received().size();
  ASSERT_NO_FATAL_FAILURE(finish_sale(true));
  const std::string printed = settled(*receipt, before);
  const auto receipts = prints("print_receipt");
  ASSERT_FALSE(receipts.empty()) << "no receipt was asked for";
  const json& record = receipts.back()["data"];
  EXPECT_EQ(record.value("total", 0), 2800) << record.dump();
  EXPECT_EQ(record.value("received_amount", 0), 5000);
  EXPECT_EQ(record.value("payment_method", ""), "현금");
  EXPECT_EQ(record.value("pager_number", 0), 7);
  expect_printed_as_native("receipt-cash-sale", printed, "print_receipt", record);
}

// The card agent answers its status 3 s late, past the check's 2.5 s: it may
// be busy with a request, so it is left running and the payment is refused
// before anything reaches the terminal. Once it answers again, the next card
// sale goes through (the step after this one).
TEST_F(DesktopDay, ACardAgentTooSlowToAnswerIsLeftRunningAndThePaymentWaitsForIt) {
  ASSERT_TRUE(session);
  const std::size_t approvals = agent_requests("D1").size();
  const json page_of_agent = {{"body", "Kicc Card Approval Service"}, {"content_type", "text/html"}};
  json slow_page = page_of_agent;
  slow_page["delay_ms"] = 3000;
  agent_script({{"status_page", slow_page}});
  ASSERT_NO_FATAL_FAILURE(start_sale());
  page("return press('button', '💳 신용카드', payment());");
  const std::string not_answering = "EzCardCA 응답 없음 — 재기동에도 8090 포트 응답이 없습니다. 단말기/모듈 상태 확인 필요.";
  const bool refused = session->wait_for(kPayment + "?.querySelector('[role=alert]')?.textContent.includes(" + js(not_answering) + ")", 60);
  agent_script({{"status_page", page_of_agent}});
  ASSERT_TRUE(refused) << page("return payment()?.innerText;").dump();
  shot("payment-card-agent-too-slow");
  EXPECT_EQ(agent_requests("D1").size(), approvals) << "a request went to an agent that did not answer";
  EXPECT_TRUE(agent_lives()) << "the card agent was stopped";
  ASSERT_NO_FATAL_FAILURE(leave_sale());
}

TEST_F(DesktopDay, SellsByCardWithOneApproval) {
  ASSERT_TRUE(session);
  const std::string since = sql("select now()");
  const std::size_t approvals = agent_requests("D1").size(), kitchen_before = kitchen->received().size();
  agent_push(approval("40871925", 2800));
  ASSERT_NO_FATAL_FAILURE(start_sale());
  page("return press('button', '💳 신용카드', payment());");
  ASSERT_TRUE(session->wait_for(paid_heading("결제 완료"), 60));
  shot("payment-card-paid");
  ASSERT_NO_FATAL_FAILURE(enter_pager(8));
  const auto d1 = agent_requests("D1");
  ASSERT_EQ(d1.size(), approvals + 1);
  EXPECT_EQ(d1.back().at(2), "2800") << "the approval asked for another amount";
  const std::string order = "select o.total || '|' || o.payment_method || '|' || (p.card_info -> 'kicc_terminal' ->> 'approval_no')"
                            " from public.orders o join public.order_payments p on p.order_id = o.id where o.store_id = '" +
                            kStoreId + "' and o.channel = 'pos' and o.created_at > '" + since + "'";
  EXPECT_TRUE(database_shows(order, "2800|card|40871925")) << sql(order);
  card_order = sql("select order_number from public.orders where store_id = '" + kStoreId + "' and channel = 'pos' and created_at > '" +
                   since + "'");
  expect_printed_as_native("kitchen-ticket-card-sale", settled(*kitchen, kitchen_before), "print_kitchen_ticket",
                           prints("print_kitchen_ticket").back()["data"]);

  const std::size_t before = receipt->received().size();
  ASSERT_NO_FATAL_FAILURE(finish_sale(true));
  const std::string printed = settled(*receipt, before);
  const json record = prints("print_receipt").back()["data"];
  EXPECT_EQ(record.value("payment_method", ""), "신용카드") << record.dump();
  EXPECT_EQ(record["card_slip"].value("approval_no", ""), "40871925") << record.dump();
  EXPECT_NE(printed.find("536148******7788"), std::string::npos);
  expect_printed_as_native("receipt-card-sale", printed, "print_receipt", record);
}

TEST_F(DesktopDay, SplitsASaleIntoCardAndCashWithOneApprovalAndOneOrder) {
  ASSERT_TRUE(session);
  const std::string since = sql("select now()");
  const std::size_t approvals = agent_requests("D1").size(), cancellations = agent_requests("D4").size();
  agent_push(approval("40871926", 1000));
  ASSERT_NO_FATAL_FAILURE(start_sale());
  page("return press('button', counter.split, payment());");
  ASSERT_TRUE(session->wait_for(kPayment + "?.querySelector('[data-testid=split-lines], .split-tenders')"));
  page("return press('button', '1천원', payment(), true);");
  page("return press('.split-tenders button', '💳 카드', payment());");
  ASSERT_TRUE(session->wait_for(kPayment + "?.querySelector('[data-testid=split-paid]')?.textContent.trim() === '1,000원'", 60))
      << page("return payment()?.innerText;").dump();
  shot("split-card-line");
  page("return press('.split-tenders button', '💵 현금', payment());");
  ASSERT_TRUE(session->wait_for(paid_heading("결제 완료"), 60)) << page("return payment()?.innerText;").dump();
  shot("split-paid");
  ASSERT_NO_FATAL_FAILURE(enter_pager(10));
  const auto d1 = agent_requests("D1");
  ASSERT_EQ(d1.size(), approvals + 1);
  EXPECT_EQ(d1.back().at(2), "1000") << "the card line asked for another amount";
  EXPECT_EQ(agent_requests("D4").size(), cancellations);
  const std::string order =
      "select o.total || '|' || o.payment_method || '|' || p.method || '|' || (p.card_info ->> 'split_paid_total') || '|' ||"
      " jsonb_path_query_array(p.card_info, '$.split_payments[*].method')::text from public.orders o join public.order_payments p"
      " on p.order_id = o.id where o.store_id = '" + kStoreId + "' and o.channel = 'pos' and o.created_at > '" + since + "'";
  EXPECT_TRUE(database_shows(order, "2800|mixed|mixed|2800|[\"card\", \"cash\"]")) << sql(order);
  EXPECT_EQ(sql(approved_orders("40871926")), "1");
  EXPECT_TRUE(native("terminal_wal_load", {{"scope", "split-purchase"}}).is_null()) << "the split journal kept the sale";

  const std::size_t before = receipt->received().size();
  ASSERT_NO_FATAL_FAILURE(finish_sale(true));
  const std::string printed = settled(*receipt, before);
  const json record = prints("print_receipt").back()["data"];
  EXPECT_EQ(record["payments"], json::parse(R"([{"label": "신용카드", "amount": 1000}, {"label": "현금", "amount": 1800}])"))
      << record.dump();
  EXPECT_NE(printed.find("40871926"), std::string::npos) << "the receipt does not name the approval";
  expect_printed_as_native("receipt-split-sale", printed, "print_receipt", record);
  split_cash = 1800;
  split_card = 1000;
}

TEST_F(DesktopDay, ChargesAPrepaidCustomerByCardAndSellsFromTheBalance) {
  ASSERT_TRUE(session);
  const std::string customer = "5b1c0de0-0000-4000-8000-0000000000e2";
  const std::string balance = "select balance from public.store_prepaid_accounts where store_id = '" + kStoreId +
                              "' and user_id = '" + customer + "'";
  const std::string at_start = sql(balance);
  const std::size_t approvals = agent_requests("D1").size();
  // The customer by number on the customer panel.
  const auto find_customer = [] {
    ASSERT_TRUE(page_shows("counter.customerPanel()"));
    page("return press('[role=tab]', '선결제 고객번호', counter.customerPanel());");
    page("const panel = counter.customerPanel(); for (const digit of '20240815') press('.customer-keypad button', digit, panel, true);"
         " return press('button', '선결제 고객 조회', panel);");
    ASSERT_TRUE(page_shows("counter.customerPanel()?.querySelector('[data-testid=customer-result]')", 20));
  };
  page("return press('button', '회원/선결제');");
  ASSERT_NO_FATAL_FAILURE(find_customer());
  page("return press('button', '💰 매장 선결제 충전', counter.customerPanel());");
  page("return fill(withText('label', '충전 금액 (원)', counter.customerPanel())?.querySelector('input'), '20000');");
  const std::size_t before = receipt->received().size();
  agent_push(approval("40871927", 20000));
  page("return press('button', '💳 카드 받음', counter.customerPanel());");
  const std::string after_charge = std::to_string(std::stoi(at_start) + 20000);
  EXPECT_TRUE(database_shows(balance, after_charge)) << sql(balance);
  ASSERT_TRUE(page_shows("withText('[data-testid=customer-result]', '매장 선결제 잔액: ' + " +
                         js(after_charge) + ".replace(/\\B(?=(\\d{3})+$)/g, ',') + '원')", 60))
      << page("return counter.customerPanel()?.innerText;").dump();
  shot("prepaid-charged");
  const auto d1 = agent_requests("D1");
  ASSERT_EQ(d1.size(), approvals + 1);
  EXPECT_EQ(d1.back().at(2), "20000");
  EXPECT_EQ(sql(approved_charges("40871927")), "1");
  EXPECT_TRUE(native("terminal_wal_load", {{"scope", "prepaid-charge"}}).is_null()) << "the charge journal kept the charge";
  prepaid_charged = 20000;
  const std::string printed = settled(*receipt, before);
  const json charge_receipt = prints("print_receipt").back()["data"];
  EXPECT_EQ(charge_receipt.value("receipt_kind", ""), "prepaid_charge") << charge_receipt.dump();
  EXPECT_EQ(charge_receipt.value("total", 0), 20000);
  expect_printed_as_native("receipt-prepaid-charge", printed, "print_receipt", charge_receipt);
  page("return press('[aria-label=\"닫기\"]', undefined, counter.customerPanel());");
  ASSERT_TRUE(session->wait_for("!document.querySelector('.customer-panel')"));

  // A sale paid from the balance.
  const std::string since = sql("select now()");
  ASSERT_NO_FATAL_FAILURE(add_americano());
  page("return press('button', '💳 결제하기');");
  ASSERT_TRUE(page_shows("withText('button', '예 (고객 선택)')"));
  page("return press('button', '예 (고객 선택)');");
  ASSERT_NO_FATAL_FAILURE(find_customer());
  page("return press('button', '선결제 고객 연결 후 결제', counter.customerPanel());");
  // Offered once the customer's balance is known and the check of earlier payment records has run.
  ASSERT_TRUE(page_shows("payment() && withText('button', '선입금', payment()) && !withText('button', '선입금', payment()).disabled", 20));
  page("return press('button', '선입금', payment());");
  ASSERT_TRUE(session->wait_for(paid_heading("결제 완료"), 60)) << page("return payment()?.innerText;").dump();
  shot("prepaid-paid");
  ASSERT_NO_FATAL_FAILURE(enter_pager(11));
  ASSERT_NO_FATAL_FAILURE(finish_sale(false));
  EXPECT_EQ(sql(balance), std::to_string(std::stoi(after_charge) - 2800));
  EXPECT_EQ(sql("select o.total || '|' || o.payment_method || '|' || t.amount from public.orders o join public.store_prepaid_transactions t"
                " on t.order_id = o.id and t.kind = 'use' where o.store_id = '" + kStoreId + "' and o.created_at > '" + since + "'"),
            "2800|store_prepaid|2800");
  EXPECT_EQ(agent_requests("D1").size(), approvals + 1) << "a sale from the balance went to the terminal";
  prepaid_sales = 2800;
}

TEST_F(DesktopDay, ReprintsTheCardSalesReceiptFromThePastOrders) {
  ASSERT_TRUE(session);
  ASSERT_FALSE(card_order.empty());
  page("return press('a', '주문내역');");
  ASSERT_TRUE(session->wait_for("document.querySelector('[data-screen=\"queue\"]')", 20));
  // The card sale is made and picked up: a finished order is a past order.
  const std::string shown = sql("select display_number from public.orders where store_id = '" + kStoreId +
                                "' and order_number = '" + card_order + "'");
  const std::string card = "all('.queue-card').find((c) => [" + js(card_order) + ", " + js(shown) +
                           "].includes(c.querySelector('.queue-card-number')?.textContent.trim()))";
  ASSERT_TRUE(page_shows(card, 20)) << "the card sale is not in the queue";
  page("return press('button', '완료', " + card + ", true);");
  ASSERT_TRUE(page_shows("withText('button', '픽업완료', " + card + ", true)", 20));
  page("return press('button', '픽업완료', " + card + ", true);");
  EXPECT_TRUE(database_shows("select status from public.orders where store_id = '" + kStoreId + "' and order_number = '" +
                             card_order + "'", "completed"));
  ASSERT_TRUE(page_shows("!" + card, 15));
  page("return press('button', '📋 지난 주문');");
  const std::string row = "all('.past-order', counter.pastOrders() ?? document).find((r) => [" + js(card_order) + ", " + js(shown) +
                          "].includes(r.dataset.order))";
  ASSERT_TRUE(page_shows(row, 30)) << page("return counter.pastOrders()?.innerText;").dump();
  shot("past-orders");
  const std::size_t before = receipt->received().size();
  page("return press('button', '영수증 출력', " + row + ", true);");
  ASSERT_TRUE(page_shows("withText('*', '영수증을 재발행했습니다.', counter.pastOrders())", 30)) << page("return counter.pastOrders()?.innerText;").dump();
  const std::string printed = settled(*receipt, before);
  const json record = prints("print_receipt").back()["data"];
  EXPECT_EQ(record.value("total", 0), 2800) << record.dump();
  EXPECT_EQ(record["card_slip"].value("approval_no", ""), "40871925") << record.dump();
  EXPECT_NE(printed.find("536148******7788"), std::string::npos);
  expect_printed_as_native("receipt-card-sale-reprinted", printed, "print_receipt", record);
  page("return press('[aria-label=\"닫기\"]', undefined, counter.pastOrders());");
  EXPECT_TRUE(page_shows("!counter.pastOrders()"));
  ASSERT_NO_FATAL_FAILURE(open_order_screen());
}

TEST_F(DesktopDay, TakesAnOrderWhileTheServiceIsStoppedAndStoresItOnceItReturns) {
  ASSERT_TRUE(session);
  const std::string since = sql("select now()");
  const std::size_t kitchen_before = kitchen->received().size();
  ASSERT_NO_FATAL_FAILURE(open_order_screen());
  // The service is gone before the sale starts: once the counter knows it is
  // offline, the sale is taken without the cart check.
  ASSERT_NO_FATAL_FAILURE(service_down());
  ASSERT_TRUE(page_shows("document.querySelector('.layout-banner-offline')", 90)) << "the counter never noticed the service is gone";
  // Offline there is no customer question: the dialog opens on the tenders.
  ASSERT_NO_FATAL_FAILURE(add_americano());
  page("return press('button', '💳 결제하기');");
  // The tenders are offered once the dialog's check of earlier payment records has run.
  ASSERT_TRUE(page_shows("withText('h2', '결제 수단 선택', payment()) && !withText('button', '💵 현금', payment()).disabled", 30));
  page("return press('button', '💵 현금', payment());");
  ASSERT_TRUE(session->wait_for(kPayment + "?.textContent.includes('현금 결제')", 20));
  page("return press('button', '딱 맞춤', payment(), true);");
  page("return press('button', '결제 완료', payment(), true);");
  ASSERT_TRUE(session->wait_for(paid_heading("결제 완료"), 60));
  EXPECT_TRUE(session->wait_for(kPayment + "?.textContent.includes('주문번호: OFF-')")) << "not an order of the offline queue";
  shot("offline-order-paid");
  ASSERT_NO_FATAL_FAILURE(enter_pager(9));
  ASSERT_NO_FATAL_FAILURE(finish_sale(false));
  EXPECT_TRUE(page_shows("withText('.layout-banner', '안전 저장 주문 1건')", 20)) << "the waiting order is not shown";
  shot("offline-order-waiting");
  const json queued = native("terminal_wal_load", {{"scope", "offline-order-queue"}});
  ASSERT_TRUE(queued.is_object() && queued["orders"].size() == 1) << queued.dump();
  const std::string client_order_id = queued["orders"][0]["id"];
  // The kitchen made it meanwhile.
  EXPECT_NE(settled(*kitchen, kitchen_before).find("OFF-"), std::string::npos) << "no kitchen ticket for the waiting order";

  ASSERT_NO_FATAL_FAILURE(service_up());
  const std::string stored = "select count(*) || '|' || min(total) || '|' || min(payment_method) from public.orders where client_order_id = '" +
                             client_order_id + "'";
  EXPECT_TRUE(database_shows(stored, "1|2800|cash")) << sql(stored);
  EXPECT_TRUE(page_shows("!withText('.layout-banner', '안전 저장 주문')", 30)) << "the banner stayed";
  EXPECT_TRUE(native("terminal_wal_load", {{"scope", "offline-order-queue"}}).is_null());
  EXPECT_EQ(sql("select count(*) from public.orders where store_id = '" + kStoreId + "' and channel = 'pos' and created_at > '" + since + "'"), "1");
  shot("offline-order-stored");
}

TEST_F(DesktopDay, RefundsTheCardSaleWithOneCancellation) {
  ASSERT_TRUE(session);
  ASSERT_FALSE(card_order.empty());
  const std::size_t cancellations = agent_requests("D4").size();
  agent_push({{"encoding", "euc-kr"},
              {"fields", {{"SUC", "00"}, {"RS04", "0000"}, {"RS09", "90002811"}, {"RS08", "261217002811"}, {"RS07", terminal_now()}, {"MSG", "취소승인"}}}});
  // Refunds are a manager's: the manager takes the counter over.
  page("return press('.layout-staff');");
  ASSERT_TRUE(shows("직원을 선택해주세요"));
  ASSERT_NO_FATAL_FAILURE(log_in("이서연", "2468"));
  page("return openAdmin();");
  ASSERT_TRUE(page_shows("adminControl([admin.refundEntry])", 20));
  page("return pressAdmin([admin.refundEntry]);");
  const std::string dialog = "[role=dialog][aria-label=\"환불 처리\"]";
  const std::string refunds = "document.querySelector(" + js(dialog) + ")";
  ASSERT_TRUE(session->wait_for(refunds));
  // The order is found by the number the server keeps, and shown under the one its papers carry.
  const std::string shown = sql("select display_number from public.orders where store_id = '" + kStoreId +
                                "' and order_number = '" + card_order + "'");
  ASSERT_FALSE(shown.empty());
  type_into(dialog + " [aria-label=\"주문번호 검색\"]", card_order);
  page("return press('button', '조회', " + refunds + ", true);");
  ASSERT_TRUE(page_shows("withText('.refund-order', " + js(shown) + ", " + refunds + ")", 20));
  page("return press('.refund-order', " + js(shown) + ", " + refunds + ");");
  ASSERT_TRUE(page_shows("withText('[role=tab]', '전체 환불', " + refunds + ")"));
  page("return press('[role=tab]', '전체 환불', " + refunds + ");");
  page("return press('button', '환불', " + refunds + ", true);");
  const std::string confirm = "document.querySelector('[role=dialog][aria-label=\"환불 확정\"]')";
  ASSERT_TRUE(session->wait_for(confirm));
  shot("refund-confirm");
  const std::size_t before = receipt->received().size();
  page("return press('button', '환불 확정', " + confirm + ", true);");
  ASSERT_TRUE(session->wait_for(refunds + "?.textContent.includes(" + js(shown + " 전체 환불이 완료되었습니다.") + ")", 60))
      << page("return " + refunds + "?.innerText;").dump();
  shot("refund-done");

  const auto d4 = agent_requests("D4");
  ASSERT_EQ(d4.size(), cancellations + 1);
  EXPECT_NE(std::find(d4.back().begin(), d4.back().end(), "40871925"), d4.back().end()) << "the cancellation names another approval";
  EXPECT_EQ(d4.back().at(2), "2800") << "the cancellation asked for another amount";
  EXPECT_EQ(sql("select status || '|' || coalesce(refund_status, '-') from public.orders where order_number = '" + card_order + "' and store_id = '" + kStoreId + "'"),
            "refunded|full");  // picked up before, so a refund (not a cancellation)
  EXPECT_TRUE(native("terminal_wal_load", {{"scope", "refund"}}).is_null()) << "the refund outbox kept a job";
  const std::string printed = settled(*receipt, before);
  const auto receipts = prints("print_receipt");
  ASSERT_FALSE(receipts.empty());
  EXPECT_NE(printed.find("40871925"), std::string::npos) << "the refund receipt does not name the approval";
  // One order, one number on every paper: the sale's papers and its refund receipt name it alike.
  for (const char* command : {"print_receipt", "print_kitchen_ticket"}) {
    for (const json& print : prints(command)) {
      const json& data = print["data"];
      const std::string number = data.value("order_number", "");
      if (shown != card_order && (number == card_order || number == "환불-" + card_order)) ADD_FAILURE() << command << " printed the server's order number " << number;
    }
  }
  EXPECT_EQ(receipts.back()["data"].value("order_number", ""), "환불-" + shown);
  const json details = receipts.back()["data"].value("payment_details", json::array());
  EXPECT_NE(std::find(details.begin(), details.end(), json("원주문: " + shown)), details.end()) << details.dump();
  expect_printed_as_native("receipt-card-refund", printed, "print_receipt", receipts.back()["data"]);
  page("return press('button', '닫기', " + refunds + ", true);");
  EXPECT_TRUE(session->wait_for("!" + refunds));
}

// The program killed between the card approval and the order's commit,
// started again `restart_after` later: the first payment dialog settles the
// journal's sale (its order when the server has it; else a cancellation at
// the terminal once the sale has been idle a minute; sooner, headquarters'
// list). Answers the outcome; `name` keys the measures and the screenshot.
std::string DesktopDay::kill_between_approval_and_commit(const std::string& approval_no, std::chrono::seconds restart_after,
                                                         const std::string& name, const json& next_reply) {
  open_order_screen();
  const std::size_t approvals = agent_requests("D1").size();
  const pid_t service = std::stoi(*platform::read_file(state / "service.pid"));
  json reply = approval(approval_no, 2800);
  reply["delay_ms"] = 1000;
  agent_push(reply);
  start_sale();
  page("return press('button', '💳 신용카드', payment());");
  EXPECT_TRUE(eventually([&] { return agent_requests("D1").size() > approvals; }, 30)) << "no approval was asked for";
  // The service holds every request from here on: the order's commit waits.
  EXPECT_EQ(kill(service, SIGSTOP), 0);
  const bool journaled = eventually(
      [&] {
        const std::string record = native("terminal_wal_load", {{"scope", "purchase"}}).dump();
        return record.find(approval_no) != std::string::npos && record.find("\"committing\"") != std::string::npos;
      },
      30);
  const auto journaled_at = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Approved, journaled, and no order yet: the moment to lose the program.
  EXPECT_EQ(sql(approved_orders(approval_no)), "0");
  const auto program = program_process();
  if (program) kill(*program, SIGKILL);
  kill(service, SIGCONT);
  if (!journaled || !program) {
    ADD_FAILURE() << "the approval never reached the purchase journal as committing";
    return "";
  }
  EXPECT_TRUE(eventually([] { return !program_process(); }, 10)) << "the killed program lingers";
  session.reset();
  if (!next_reply.is_null()) agent_push(next_reply);
  std::this_thread::sleep_until(journaled_at + restart_after);

  start_until("직원을 선택해주세요");
  log_in("이서연", "2468");
  page(kNotePrints);
  open_order_screen();
  open_payment();
  EXPECT_TRUE(eventually([] { return native("terminal_wal_load", {{"scope", "purchase"}}).is_null(); }, 60))
      << "the journal's sale was not settled";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  measures["faults"][name]["screen"] = page("return payment()?.querySelector('.payment-main')?.innerText ?? null;");
  shot("fault-" + name);
  leave_sale();
  // A cancellation reply scripted for a sale that became an order stays unused.
  agent_drop_pushed();
  EXPECT_EQ(agent_requests("D1").size(), approvals + 1);
  const std::string outcome = approval_outcome(approval_no);
  measures["faults"][name]["outcome"] = outcome;
  return outcome;
}

TEST_F(DesktopDay, AnApprovalOfAProgramKilledBeforeItsOrderIsStoredIsAccountedFor) {
  ASSERT_TRUE(session);
  // Started again at once: the earlier page's commit may still be under way,
  // so an approval the server has no order of goes to headquarters' list.
  const std::string outcome = kill_between_approval_and_commit("40871931", std::chrono::seconds(0), "program_killed_restarted_at_once");
  EXPECT_TRUE(outcome == "order" || outcome == "headquarters") << outcome;
}

TEST_F(DesktopDay, AnApprovalOfAProgramKilledAMinuteAgoWithoutItsOrderIsCancelled) {
  ASSERT_TRUE(session);
  const json cancelled = {
      {"encoding", "euc-kr"},
      {"fields", {{"SUC", "00"}, {"RS04", "0000"}, {"RS09", "90002832"}, {"RS08", "261217002832"}, {"RS07", terminal_now()}, {"MSG", "취소승인"}}}};
  const std::string outcome =
      kill_between_approval_and_commit("40871932", std::chrono::seconds(62), "program_killed_restarted_a_minute_later", cancelled);
  EXPECT_TRUE(outcome == "order" || outcome == "cancellation") << outcome;
}

TEST_F(DesktopDay, AnApprovalWhoseReplyIsLostMakesNoOrderAndGoesToHeadquarters) {
  ASSERT_TRUE(session);
  const std::string since = sql("select now()");
  const std::size_t approvals = agent_requests("D1").size(), cancellations = agent_requests("D4").size();
  const json archive_before = native("terminal_wal_load", {{"scope", "purchase-archive"}});
  const std::size_t archived = archive_before.is_object() ? archive_before["entries"].size() : 0;
  agent_push({{"behaviour", "close"}});
  ASSERT_NO_FATAL_FAILURE(start_sale());
  const auto asked = Clock::now();
  page("return press('button', '💳 신용카드', payment());");
  ASSERT_TRUE(session->wait_for(paid_heading("! 결제 실패"), 150));
  measures["lost_agent_reply_to_failure_ms"] = ms_since(asked);
  EXPECT_TRUE(session->wait_for(kPayment + "?.querySelector('[role=alert]')?.textContent.includes('결제가 완료되지 않았습니다. 다시 결제해 주세요.')"));
  shot("fault-agent-reply-lost");
  EXPECT_EQ(agent_requests("D1").size(), approvals + 1);
  EXPECT_EQ(agent_requests("D4").size(), cancellations);
  EXPECT_EQ(sql("select count(*) from public.orders where store_id = '" + kStoreId + "' and created_at > '" + since + "'"), "0");
  // Nothing stays live: what cannot be proven is on headquarters' list.
  EXPECT_TRUE(eventually([] { return native("terminal_wal_load", {{"scope", "purchase"}}).is_null(); }, 30));
  const json archive = native("terminal_wal_load", {{"scope", "purchase-archive"}});
  ASSERT_TRUE(archive.is_object()) << archive.dump();
  ASSERT_EQ(archive["entries"].size(), archived + 1) << archive.dump();
  // The handed-over sale is the one on screen, and no order was made of it.
  const json& lost = archive["entries"].back();
  EXPECT_EQ(lost["entry"].value("amount", 0), 2800) << lost.dump();
  EXPECT_FALSE(lost["entry"].contains("approval")) << lost.dump();
  EXPECT_EQ(sql("select count(*) from public.orders where client_order_id::text = '" + lost["entry"].value("clientOrderId", "?") + "'"), "0");
  measures["faults"]["agent_reply_lost"]["screen"] = page("return payment()?.querySelector('.payment-main')?.innerText ?? null;");
  ASSERT_NO_FATAL_FAILURE(leave_sale());
}

TEST_F(DesktopDay, AnApprovalWhoseServiceStopsMidSaleIsStoredOnceItReturns) {
  ASSERT_TRUE(session);
  const std::size_t approvals = agent_requests("D1").size();
  json reply = approval("40871933", 2800);
  reply["delay_ms"] = 5000;
  agent_push(reply);
  ASSERT_NO_FATAL_FAILURE(start_sale());
  page("return press('button', '💳 신용카드', payment());");
  ASSERT_TRUE(eventually([&] { return agent_requests("D1").size() > approvals; }, 30)) << "no approval was asked for";
  ASSERT_NO_FATAL_FAILURE(service_down());
  ASSERT_TRUE(session->wait_for(paid_heading("결제 완료"), 60)) << page("return payment()?.innerText;").dump();
  EXPECT_TRUE(session->wait_for(kPayment + "?.textContent.includes('주문번호: OFF-')")) << "not an order of the offline queue";
  shot("fault-service-stopped-paid");
  ASSERT_NO_FATAL_FAILURE(enter_pager(15));
  ASSERT_NO_FATAL_FAILURE(finish_sale(false));
  ASSERT_NO_FATAL_FAILURE(service_up());
  EXPECT_TRUE(eventually([] { return sql(approved_orders("40871933")) == "1"; }, 90)) << "the waiting order was not stored";
  EXPECT_TRUE(page_shows("!withText('.layout-banner', '안전 저장 주문')", 30)) << "the banner stayed";
  EXPECT_EQ(approval_outcome("40871933"), "order");
  EXPECT_EQ(agent_requests("D1").size(), approvals + 1);
  std::ofstream(artifacts / "journals-after-faults.json")
      << json{{"purchase", native("terminal_wal_load", {{"scope", "purchase"}})},
              {"purchase-archive", native("terminal_wal_load", {{"scope", "purchase-archive"}})},
              {"offline-order-queue", native("terminal_wal_load", {{"scope", "offline-order-queue"}})},
              {"refund", native("terminal_wal_load", {{"scope", "refund"}})}}
             .dump(2)
      << "\n";
}

TEST_F(DesktopDay, ClosesTheDayWithADrawerCountAndPrintsTheDailyReport) {
  ASSERT_TRUE(session);
  page("return openAdmin();");
  // Past its midnight the day opened yesterday is still the one to close.
  ASSERT_TRUE(page_shows("adminControl(admin.closeSwitch)", 20));
  EXPECT_FALSE(page("return document.body.innerText.includes('이미 마감됨');").get<bool>());
  page("return pressAdmin(admin.closeSwitch);");
  const std::string dialog = "[role=dialog][aria-label=\"영업 마감\"]";
  const std::string closing = "document.querySelector(" + js(dialog) + ")";
  ASSERT_TRUE(session->wait_for(closing));
  // The float and the day's cash: 105,000 + 2 × 2,800 and the split sale's cash line; 100 short in the drawer.
  const int expected = 110600 + split_cash, counted = expected - 100;
  const auto won = [](int amount) { return std::to_string(amount / 1000) + "," + std::to_string(amount % 1000 + 1000).substr(1) + "원"; };
  EXPECT_TRUE(session->wait_for(closing + "?.textContent.includes(" + js(won(expected)) + ")", 45))
      << page("return " + closing + "?.innerText;").dump();
  const std::vector<std::pair<std::string, int>> drawer =
      split_cash == 1800 ? std::vector<std::pair<std::string, int>>{{"오만원", 2}, {"만원", 1}, {"오천원", 0}, {"천원", 2}, {"오백원", 0}, {"백원", 3}}
                         : std::vector<std::pair<std::string, int>>{{"오만원", 2}, {"만원", 0}, {"오천원", 1}, {"천원", 5}, {"오백원", 1}, {"백원", 0}};
  for (const auto& [label, count] : drawer) type_into(dialog + " [aria-label=\"" + label + " 매수\"]", std::to_string(count));
  for (const char* label : {"오십원", "십원"}) type_into(dialog + " [aria-label=\"" + label + " 매수\"]", "0");
  EXPECT_TRUE(session->wait_for(closing + "?.textContent.includes(" + js(won(counted)) + ")"));
  shot("day-closing-count");
  const std::size_t before = receipt->received().size();
  page("return press('button', '마감 확인', " + closing + ", true);");
  ASSERT_TRUE(session->wait_for(closing + "?.textContent.includes('영업 마감 완료')", 30));
  ASSERT_TRUE(session->wait_for(closing + "?.textContent.includes('🖨️ 정산표 출력 완료')", 30)) << page("return " + closing + "?.innerText;").dump();
  shot("day-closed");
  EXPECT_EQ(sql("select open_cash || '|' || close_cash || '|' || expected_cash || '|' || cash_diff || '|' || close_reason ||"
                " '|' || (closed_at is not null) from public.business_days where store_id = '" + kStoreId + "'"),
            "105000|" + std::to_string(counted) + "|" + std::to_string(expected) + "|-100|manual|true");
  EXPECT_EQ(sql("select business_date = " + kKoreaYesterday + " from public.business_days where store_id = '" + kStoreId + "'"), "t");
  // No order number was given twice in the day, before or after midnight.
  EXPECT_EQ(sql("select count(*) - count(distinct order_number) from public.orders o join public.business_days d"
                " on d.store_id = o.store_id and o.created_at between d.opened_at and d.closed_at where o.store_id = '" + kStoreId + "'"),
            "0");

  measures["program_pss_two_windows"]["day_closed"] = program_pss_kb();
  const std::string printed = settled(*receipt, before);
  const auto reports = prints("print_daily_report");
  ASSERT_EQ(reports.size(), 1u);
  const json& report = reports.back()["data"];
  std::ofstream(artifacts / "daily-report.json") << report.dump(2) << "\n";
  EXPECT_EQ(report.value("opening_cash", 0), 105000) << report.dump();
  // Cash: two cash sales and the split sale's cash line; card: the split sale's card line (the card
  // sale was refunded the same day) and, of the faults' approvals, those that became orders.
  EXPECT_EQ(report.value("cash_sales", 0), 5600 + split_cash);
  int fault_orders = 0;
  for (const char* number : {"40871931", "40871932", "40871933"}) fault_orders += std::stoi(sql(approved_orders(number)));
  EXPECT_EQ(report.value("card_sales", 0), split_card + 2800 * fault_orders);
  // The charge counted as sales when it was taken; the sale paid from it does not count again.
  EXPECT_EQ(report.value("prepaid_charge_sales_card", 0), prepaid_charged);
  EXPECT_EQ(report.value("prepaid_use_excluded", 0), prepaid_sales);
  EXPECT_EQ(report.value("prepaid_sales", -1), 0);
  EXPECT_EQ(report.value("total_orders", 0), 2 + (split_cash > 0) + (prepaid_sales > 0) + fault_orders);
  EXPECT_EQ(report.value("cancel_count", 0), 0);
  EXPECT_EQ(report.value("refund_count", 0), 1);
  EXPECT_EQ(report.value("refund_amount", 0), 2800);
  EXPECT_EQ(report.value("card_refund", 0), 2800);
  EXPECT_EQ(report.value("actual_close_cash", 0), counted);
  EXPECT_EQ(report.value("cash_diff", 0), -100);
  EXPECT_EQ(report.value("cashier", ""), "이서연");
  expect_printed_as_native("daily-report", printed, "print_daily_report", report);
  page("return press('button', '확인', " + closing + ", true);");
  EXPECT_TRUE(page_shows("adminControl(admin.openSwitch)", 20)) << "the day did not close";
}

// The month's sales on the report of the administration page: this month's
// closing report printed byte for byte as the native print of its record,
// last month's CSV (a closed month) saved through the program's own save
// dialog, answered with keys as a person would. Both checked against the
// orders in the database.
TEST_F(DesktopDay, PrintsTheMonthsReportAndSavesLastMonthsCsv) {
  ASSERT_TRUE(session);
  // A month's net sales and orders as the database holds them: orders neither cancelled nor refunded,
  // manual sales, and prepaid charges counted as sales (less their cancellations) in place of the
  // sales paid from those balances. A month starts at its first midnight, or later at the close of
  // a day of an earlier date that ran into it (the day above was opened the evening before: on the
  // first of a month its sales are last month's).
  const auto month_figures = [](const std::string& months_back) {
    const auto month_start = [](const std::string& korea_midnight) {
      return "greatest((" + korea_midnight + ") at time zone 'Asia/Seoul', (select max(closed_at) from public.business_days"
             " where store_id = '" + kStoreId + "' and business_date < (" + korea_midnight + ")::date))";
    };
    const std::string first = "(date_trunc('month', now() at time zone 'Asia/Seoul') - interval '" + months_back + " month')";
    const std::string start = month_start(first);
    const std::string end = month_start(first + " + interval '1 month'");
    const auto window = [&](const std::string& table) {
      return " " + table + ".store_id = '" + kStoreId + "' and " + table + ".created_at >= " + start + " and " + table +
             ".created_at < " + end;
    };
    const std::string sold = " and o.status not in ('cancelled', 'refunded')";
    const std::string counted = " and c.counts_as_sales and c.payment_method in ('card', 'cash')";
    return sql("select ((select coalesce(sum(total), 0) from public.orders o where" + window("o") + sold +
               ") + (select coalesce(sum(amount), 0) from public.manual_sales m where" + window("m") + " and voided_at is null)" +
               " + (select coalesce(sum(amount), 0) from public.store_prepaid_transactions c where" + window("c") +
               " and c.kind = 'charge'" + counted + ")" +
               " - (select coalesce(sum(c.amount), 0) from public.store_prepaid_transactions r join public.store_prepaid_transactions c"
               " on c.id = r.reverses_transaction_id where" + window("r") + " and r.kind = 'refund'" + counted + ")" +
               " - (select coalesce(sum(u.amount), 0) from public.store_prepaid_transactions u join public.orders o on o.id = u.order_id"
               " where" + window("o") + sold + " and u.kind = 'use'))" +
               " || '|' || (select count(*) from public.orders o where" + window("o") + sold +
               ") || '|' || to_char(" + first + ", 'YYYY-MM')");
  };
  const auto split = [](const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, '|');) parts.push_back(part);
    return parts;
  };
  const auto this_month = split(month_figures("0")), last_month = split(month_figures("1"));
  ASSERT_EQ(this_month.size(), 3u);
  ASSERT_EQ(last_month.size(), 3u);

  page("return openAdmin();");
  ASSERT_TRUE(page_shows("adminControl([admin.salesReportEntry])", 20));
  page("return pressAdmin([admin.salesReportEntry]);");
  const std::string report = "document.querySelector('[role=dialog][aria-label=\"매출 리포트\"]')";
  ASSERT_TRUE(session->wait_for(report));
  // The date field is the web engine's own control: it reads in Korean, never in the US style.
  EXPECT_EQ(page("return navigator.language;").get<std::string>(), "ko-KR");
  ASSERT_TRUE(page_shows(report + "?.querySelector('[aria-label=\"조회 날짜\"]')", 20));
  shot("sales-report-date-field");
  page("return press('button', '월별', " + report + ", true);");
  ASSERT_TRUE(page_shows("withText('h3', " + js(this_month[2] + " 매출 요약") + ", " + report + ")", 20));
  const std::size_t before = receipt->received().size();
  page("return press('button', '월 마감 영수증 출력', " + report + ");");
  ASSERT_TRUE(page_shows(report + "?.querySelector('[data-status=print].ok')", 30)) << page("return " + report + "?.innerText;").dump();
  const std::string printed = settled(*receipt, before);
  const auto records = prints("print_monthly_report");
  ASSERT_FALSE(records.empty());
  const json& record = records.back()["data"];
  std::ofstream(artifacts / "monthly-report.json") << record.dump(2) << "\n";
  EXPECT_EQ(record.value("month", ""), this_month[2]) << record.dump();
  EXPECT_EQ(std::to_string(record.value("total_sales", -1)), this_month[0]) << record.dump();
  EXPECT_EQ(std::to_string(record.value("total_orders", -1)), this_month[1]) << record.dump();
  expect_printed_as_native("monthly-report", printed, "print_monthly_report", record);
  shot("monthly-report-printed");

  // Last month's CSV, saved where the save dialog is told.
  page("return fill(" + report + ".querySelector('[aria-label=\"조회 월\"]'), " + js(last_month[2]) + ");");
  ASSERT_TRUE(page_shows("withText('h3', " + js(last_month[2] + " 매출 요약") + ", " + report + ")", 20));
  const fs::path saved = work / "exports" / "monthly.csv";
  fs::create_directories(saved.parent_path());
  const auto windows_before = program_windows();
  page("return press('button', '월 마감 엑셀(CSV)', " + report + ");");
  ASSERT_NO_FATAL_FAILURE(answer_save_dialog(windows_before, saved));
  ASSERT_TRUE(page_shows("withText('[data-status=export]', '저장 완료: 매출_', " + report + ")", 30))
      << page("return " + report + "?.innerText;").dump();
  shot("monthly-csv-saved");
  const auto csv = platform::read_file(saved);
  ASSERT_TRUE(csv) << "nothing was saved at " << saved;
  fs::copy_file(saved, artifacts / "last-month.csv", fs::copy_options::overwrite_existing);
  EXPECT_EQ(csv->rfind("\xEF\xBB\xBF[월 합계] " + last_month[2] + "\r\n", 0), 0u) << csv->substr(0, 80);
  EXPECT_NE(csv->find("\r\n순매출," + last_month[0] + "\r\n"), std::string::npos) << "net sales other than the database's " << last_month[0];
  EXPECT_NE(csv->find("\r\n주문 건수," + last_month[1] + "\r\n"), std::string::npos) << "orders other than the database's " << last_month[1];
  page("return press('[aria-label=\"닫기\"]', undefined, " + report + ");");
  EXPECT_TRUE(session->wait_for("!" + report));
}

// The day's reconciliation: the agent's requests, the program's transaction
// log and the orders tell one story. Each approval the terminal gave became
// exactly one order (refunded or not) or one cancellation; each one that
// could not be proven is on headquarters' list and made no order; no journal
// holds anything live.
TEST_F(DesktopDay, EveryTerminalOperationOfTheDayIsAccountedFor) {
  ASSERT_TRUE(session);
  std::vector<json> approvals, cancels;
  std::ifstream log(home / "data" / "local.mirelund.posapp" / "kicc_transactions.jsonl");
  for (std::string line; std::getline(log, line);) {
    const json entry = json::parse(line, nullptr, false);
    if (entry.value("kind", "") == "approval") approvals.push_back(entry);
    if (entry.value("kind", "") == "cancel") cancels.push_back(entry);
  }
  EXPECT_EQ(approvals.size(), agent_requests("D1").size()) << "an approval request went unlogged";
  EXPECT_EQ(cancels.size(), agent_requests("D4").size()) << "a cancellation went unlogged";

  std::size_t unproven = 0;
  json outcomes = json::object();
  for (const auto& entry : approvals) {
    if (!entry.value("success", false)) {
      ++unproven;
      continue;
    }
    // The log keeps only the approval number's last digits.
    std::smatch suffix;
    const std::string masked = entry.value("approval_no", "");
    ASSERT_TRUE(std::regex_search(masked, suffix, std::regex("suffix=([0-9]+)"))) << entry.dump();
    // The whole number, from the order, the cancellation or headquarters' list that names it.
    const json archive = native("terminal_wal_load", {{"scope", "purchase-archive"}});
    std::set<std::string> named;
    const std::string paid = sql(
        "select string_agg(n, ' ') from (select jsonb_path_query(card_info, '$.kicc_terminal.approval_no') #>> '{}' as n"
        " from public.order_payments where store_id = '" + kStoreId + "' union all"
        " select jsonb_path_query(card_info, '$.split_payments[*].kicc_terminal.approval_no') #>> '{}'"
        " from public.order_payments where store_id = '" + kStoreId + "' union all"
        " select approval_no from public.store_prepaid_transactions where store_id = '" + kStoreId + "' and kind = 'charge') named"
        " where n like '%" + suffix[1].str() + "'");
    std::stringstream numbers(paid);
    for (std::string number; numbers >> number;) named.insert(number);
    for (const auto& slots : agent_requests("D4")) {
      if (slots.size() > 5 && slots[5].ends_with(suffix[1].str())) named.insert(slots[5]);
    }
    for (const auto& entry : archive.is_object() ? archive["entries"] : json::array()) {
      const std::string number = entry["entry"].contains("approval") ? entry["entry"]["approval"].value("approval_no", "") : "";
      if (!number.empty() && number.ends_with(suffix[1].str())) named.insert(number);
    }
    ASSERT_EQ(named.size(), 1u) << "approval …" << suffix[1] << " is named by " << named.size() << " numbers";
    outcomes[*named.begin()] = approval_outcome(*named.begin());
  }
  measures["faults"]["day_outcomes"] = outcomes;
  // Each approval whose outcome the terminal never told is on headquarters' list, with no order made of it.
  const json archive = native("terminal_wal_load", {{"scope", "purchase-archive"}});
  std::size_t handed_over = 0;
  for (const auto& entry : archive.is_object() ? archive["entries"] : json::array()) {
    if (entry["entry"].contains("approval")) continue;
    ++handed_over;
    EXPECT_EQ(sql("select count(*) from public.orders where client_order_id::text = '" +
                  entry["entry"].value("clientOrderId", "?") + "'"),
              "0")
        << entry.dump();
  }
  EXPECT_EQ(handed_over, unproven) << archive.dump();
  for (const char* scope : {"purchase", "split-purchase", "prepaid-charge", "refund", "offline-order-queue"}) {
    EXPECT_TRUE(native("terminal_wal_load", {{"scope", scope}}).is_null()) << scope << " holds a live record";
  }
  // The agent, 3 s late with every reply, was never stopped, so never with a request in flight.
  EXPECT_TRUE(agent_lives()) << "the card agent was stopped during the day";
}

}  // namespace
