/*
 * Registers the connect commands and answers them, mostly with fixed refusals. A handler first
 * reads its arguments, so a missing or malformed one is reported before any refusal. Work on the
 * attempt file or the journal then goes to a blocking worker while the coroutine waits, and the
 * worker's result becomes the answer. Commands that need neither answer directly.
 */
#include <optional>
#include <string>

#include "commands/application.h"
#include "connect_journal.h"
#include "enrollment.h"
#include "npay/npay.h"
#include "records.h"

namespace npay {
namespace {

using commands::Answer;
using commands::CallArgs;
using commands::TaskFailed;
namespace asio = commands::asio;

constexpr const char* kJournalIo = "CONNECT_JOURNAL_IO";

// Runs a journal command's refusal on a blocking worker, as its real work
// would run; a worker that fails answers the I/O code.
asio::awaitable<Answer> refuse_on_worker(commands::Application& app) {
  auto work = [&app] { return journal_refusal(app); };
  // Set before the await and replaced only when the worker finishes, so a TaskFailed leaves the
  // I/O code as the answer. Other exceptions pass through.
  std::string refusal = kJournalIo;
  try {
    refusal = co_await app.runtime().run_blocking(std::move(work));
  } catch (const TaskFailed&) {
  }
  co_return Answer::failure(refusal);
}

void register_enrollment_commands(commands::CommandTable& table) {
  table.add_spawned("npay_checkpoint_enrollment_status", [](CallArgs& args) -> asio::awaitable<Answer> {
    auto& app = args.app();
    auto dir = app.resolve_app_data_dir();
    if (!dir) co_return Answer::failure(kJournalIo);
    // Named, not temporaries inside the co_await: g++ 12 destroys such
    // temporaries twice.
    auto work = [dir = std::move(*dir)] { return checkpoint_enrollment_status(dir); };
    // Stays empty only when the worker failed. Nothing is then known about an attempt on disk, so
    // the answer is the uncertain code and not a status.
    std::optional<EnrollmentStatus> status;
    try {
      status = co_await app.runtime().run_blocking(std::move(work));
    } catch (const TaskFailed&) {
    }
    if (!status) co_return Answer::failure("CONNECT_CHECKPOINT_ENROLLMENT_UNCERTAIN");
    co_return Answer::success_json_text(commands::record_json_text(*status));
  });

  table.add_spawned("npay_checkpoint_enrollment_preview", [](CallArgs& args) -> asio::awaitable<Answer> {
    auto& app = args.app();
    (void)args.window();
    // The window is asked for before the input, so a call without one is refused whatever its
    // input holds.
    PreviewInput input = args.required<PreviewInput>("input");
    auto dir = app.resolve_app_data_dir();
    if (!dir) co_return Answer::failure(kJournalIo);
    // The lambda is mutable so that the input can be moved out of its capture; in a const closure
    // std::move would yield a const value, which cannot be moved from.
    auto work = [dir = std::move(*dir), input = std::move(input)]() mutable {
      return checkpoint_enrollment_preview(dir, std::move(input));
    };
    // The worker returns a refusal code in every case, so this command has no successful answer.
    // The preset code stands when the worker fails.
    std::string refusal = "CONNECT_CHECKPOINT_PREVIEW_FAILED";
    try {
      refusal = co_await app.runtime().run_blocking(std::move(work));
    } catch (const TaskFailed&) {
    }
    co_return Answer::failure(refusal);
  });

  table.add_spawned("npay_checkpoint_enrollment_confirm", [](CallArgs& args) -> asio::awaitable<Answer> {
    auto& app = args.app();
    (void)args.window();
    Confirmation input = args.required<Confirmation>("input");
    auto dir = app.resolve_app_data_dir();
    if (!dir) co_return Answer::failure(kJournalIo);
    // The input is captured by value because the work runs on another thread; confirming only
    // reads it, so this lambda need not be mutable.
    auto work = [dir = std::move(*dir), input = std::move(input)] { return checkpoint_enrollment_confirm(dir, input); };
    std::string refusal = "CONNECT_CHECKPOINT_PREVIEW_FAILED";
    try {
      refusal = co_await app.runtime().run_blocking(std::move(work));
    } catch (const TaskFailed&) {
    }
    co_return Answer::failure(refusal);
  });

  table.add_sync("npay_checkpoint_configure", [](CallArgs& args) {
    // The session may be left out or null, and both count as a valid call; one that is present but
    // incomplete is refused while it is read.
    auto stored = checkpoint_configure(args.optional<Session>("session"));
    return stored ? Answer::null() : Answer::failure(stored.error());
  });

  table.add_sync("npay_connect_readiness", [](CallArgs&) { return Answer::success(connect_readiness()); });
}

void register_connect_journal_commands(commands::CommandTable& table) {
  table.add_spawned("npay_checkpoint_enroll", [](CallArgs& args) -> asio::awaitable<Answer> {
    (void)args.app();
    // Enrolling needs a confirmed preview; the texts are read and dropped
    // unused (the token wipes itself).
    const auto token = args.required<AccessToken>("adminAccessToken");
    (void)args.required<std::string>("adminAuthId");
    (void)args.required<std::string>("reason");
    co_return Answer::failure("CONNECT_CHECKPOINT_CONFIRMATION_REQUIRED");
  });

  table.add_spawned("npay_journal_original", [](CallArgs& args) -> asio::awaitable<Answer> {
    auto& app = args.app();
    (void)args.required<std::string>("orderId");
    (void)args.required<std::string>("paymentId");
    co_return co_await refuse_on_worker(app);
  });
  table.add_spawned("npay_journal_begin", [](CallArgs& args) -> asio::awaitable<Answer> {
    auto& app = args.app();
    (void)args.required<Operation>("operation");
    co_return co_await refuse_on_worker(app);
  });
  // Both commands take the same request record and end in the same refusal, so they share one
  // handler.
  for (const char* name : {"npay_journal_begin_cancel", "npay_journal_mark_unknown"}) {
    table.add_spawned(name, [](CallArgs& args) -> asio::awaitable<Answer> {
      auto& app = args.app();
      (void)args.required<Request>("request");
      co_return co_await refuse_on_worker(app);
    });
  }

  // Request is read before receipt, so when both are malformed the request is the one reported.
  // Neither the journal nor the data folder is touched, and the answer stays the same without
  // them.
  table.add_sync("npay_journal_approve", [](CallArgs& args) {
    (void)args.app();
    (void)args.required<Request>("request");
    (void)args.required<Receipt>("receipt");
    return Answer::failure("CONNECT_NATIVE_VERIFICATION_UNAVAILABLE");
  });
}

}  // namespace

void register_npay_commands(commands::CommandTable& table) {
  register_enrollment_commands(table);
  register_connect_journal_commands(table);
}

}  // namespace npay
