/*
 * Appends print records as JSON lines to a trace file in the application data folder and registers
 * the command that feeds it. A failure to resolve, create, open, serialize or write is logged to
 * stderr and drops the record; the caller gets no error. A file that has reached the rotation size
 * is moved aside first.
 */
#include "printers/print_trace.h"

#include <iostream>

#include "commands/application.h"
#include "platform/files.h"

namespace hardware::print_trace {
namespace {

namespace fs = std::filesystem;

void log(const std::string& line) { std::cerr << "[print_trace] " << line << "\n" << std::flush; }

}  // namespace

void append_print_trace(const platform::Result<fs::path>& data_dir, const nlohmann::json& record,
                        platform::Clock::time_point now) {
  if (!data_dir) return log("app_data_dir resolve 실패: " + data_dir.error());
  if (auto created = platform::create_directories(*data_dir); !created) {
    return log("디렉토리 생성 실패 (" + data_dir->string() + "): " + created.error());
  }
  const fs::path path = *data_dir / "kitchen_print_trace.jsonl";

  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // A missing file sets ec, which skips rotation. The size is checked before the append, so a file
  // may pass the limit by its last record.
  if (!ec && size >= kRotateAtBytes) {
    const fs::path rotated = *data_dir / "kitchen_print_trace.1.jsonl";
    fs::remove(rotated, ec);
    // A failed rename is only logged; the append below still goes ahead.
    fs::rename(path, rotated, ec);
    if (ec) log("rotate 실패: " + ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  }

  auto file = platform::OutputFile::open_append(path);
  if (!file) return log("open 실패 (" + path.string() + "): " + file.error());

  nlohmann::json line = record.is_object() ? record : nlohmann::json{{"value", record}};
  // Replaces any logged_at that the record brought along.
  line["logged_at"] = platform::format_rfc3339_local(now);
  std::string text;
  try {
    text = line.dump() + "\n";
  } catch (const nlohmann::json::exception& e) {
    return log(std::string("직렬화 실패: ") + e.what());
  }
  // One write on an append handle: the line lands whole at the end.
  if (auto written = file->write(text); !written) log("write 실패: " + written.error());
}

void register_print_trace_command(commands::CommandTable& table) {
  table.add_sync("append_print_trace", [](commands::CallArgs& args) {
    auto& app = args.app();
    const auto record = args.required<nlohmann::json>("record");
    const auto* clock = app.states().try_get<platform::Clock>();
    const auto now = clock ? clock->now() : platform::Clock::system().now();
    append_print_trace(app.resolve_app_data_dir(), record, now);
    return commands::Answer::null();
  });
}

}  // namespace hardware::print_trace
