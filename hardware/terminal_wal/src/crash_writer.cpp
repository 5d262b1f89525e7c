// A journal writer for the crash-safety tests: appends records (some of them
// tombstones) and compacts now and then, announcing each operation on
// standard output before it starts ("begin …") and after it returned
// ("ack …"). The tests kill it at random points and check that every
// acknowledged record is still there.
//
//   terminal_wal_crash_writer JOURNAL SCOPE[,SCOPE…] FIRST_SEQ [OPERATIONS]
//
// Without OPERATIONS it writes until it is killed.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "journal_store.h"
#include "platform/process.h"

namespace {

namespace wal = hardware::terminal_wal;

// One write per line (a line is far shorter than the stream's buffer, which
// is flushed at once), so that a line is either whole in the pipe or not
// there at all when the process dies.
void say(const std::string& text) {
  const std::string line = text + "\n";
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) std::exit(6);
}

[[noreturn]] void fail(int code, const std::string& why) {
  std::cerr << "crash writer: " << why << "\n";
  std::exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  platform::use_binary_standard_streams();
  if (argc < 4) fail(2, "usage: JOURNAL SCOPES FIRST_SEQ [OPERATIONS]");
  const wal::Journal journal{argv[1]};
  std::vector<std::string> scopes;
  std::istringstream list(argv[2]);
  for (std::string scope; std::getline(list, scope, ',');) scopes.push_back(scope);
  long long seq = std::atoll(argv[3]);
  const long long operations = argc > 4 ? std::atoll(argv[4]) : -1;
  std::mt19937 random(static_cast<unsigned>(seq));

  for (long long done = 0; operations < 0 || done < operations; ++done) {
    auto lock = wal::acquire_journal_os_lock(journal.path);
    if (!lock) fail(3, lock.error());
    if (random() % 8 == 0) {
      say("begin compact -");
      if (auto compacted = wal::compact_journal(journal); !compacted) fail(4, compacted.error());
      say("ack compact -");
      continue;
    }
    const std::string& scope = scopes[random() % scopes.size()];
    const bool tombstone = random() % 7 == 0;
    ++seq;
    // Lines of up to about 12 KiB span several pages, so a kill can also cut
    // a write short.
    const nlohmann::json payload =
        tombstone ? nlohmann::json(nullptr)
                  : nlohmann::json{{"seq", seq}, {"pad", std::string(random() % 6000, 'p')}};
    const std::string value = tombstone ? "null" : std::to_string(seq);
    say("begin " + scope + " " + value);
    if (auto written = wal::append_wal_record(journal, scope, payload); !written) fail(5, written.error());
    say("ack " + scope + " " + value);
  }
  return 0;
}
