/*
 * Turns libpq calls into C++ results and exceptions, and lends connections out under a fixed
 * limit. Pool::acquire takes an idle connection or opens a new one, statements run through
 * Connection::exec, and the Lease's destructor passes the connection to give_back, which wakes a
 * waiter. The idle list and the slot count change only under the mutex.
 */
#include "database.h"

namespace hosted {

namespace {

std::string field(const PGresult* result, int code) {
  const char* value = PQresultErrorField(result, code);
  return value ? value : "";
}

}  // namespace

Connection::Connection(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
  if (PQstatus(conn_) != CONNECTION_OK) {
    // The message is copied first because it belongs to the connection that PQfinish frees. A
    // constructor that throws gets no destructor call, so the handle must be released here.
    std::string message = PQerrorMessage(conn_);
    PQfinish(conn_);
    conn_ = nullptr;
    throw DbError("08001", "could not connect to the database: " + message, "", "");
  }
}

Connection::~Connection() {
  if (conn_) PQfinish(conn_);
}

bool Connection::healthy() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

Rows Connection::exec(const std::string& sql, const std::vector<Param>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  PGresult* result = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                  values.data(), nullptr, nullptr, 0);
  ExecStatusType status = PQresultStatus(result);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return Rows(result);
  std::string sqlstate = field(result, PG_DIAG_SQLSTATE);
  std::string message = field(result, PG_DIAG_MESSAGE_PRIMARY);
  std::string detail = field(result, PG_DIAG_MESSAGE_DETAIL);
  std::string hint = field(result, PG_DIAG_MESSAGE_HINT);
  if (message.empty()) message = PQerrorMessage(conn_);
  PQclear(result);
  if (sqlstate.empty()) sqlstate = "08006";  // the connection itself failed
  throw DbError(std::move(sqlstate), std::move(message), std::move(detail), std::move(hint));
}

Pool::Pool(std::string conninfo, int size, int statement_timeout_ms, int wait_ms)
    : conninfo_(std::move(conninfo)),
      statement_timeout_ms_(statement_timeout_ms),
      wait_(std::chrono::milliseconds(wait_ms)),
      free_slots_(size) {}

Pool::Lease Pool::acquire() {
  std::unique_lock lock(mutex_);
  if (!available_.wait_for(lock, wait_, [&] { return !idle_.empty() || free_slots_ > 0; })) throw PoolTimeout();
  if (!idle_.empty()) {
    auto conn = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(conn));
  }
  // Claiming the slot before unlocking keeps the limit while the slow connect runs without the
  // mutex. With size 2 and one connection leased, the count goes from 1 to 0 and a third caller
  // waits.
  --free_slots_;
  lock.unlock();
  try {
    auto conn = std::make_unique<Connection>(conninfo_);
    // False makes the setting last for the session, so it outlives each transaction.
    conn->exec("select set_config('statement_timeout', $1, false)", {std::to_string(statement_timeout_ms_)});
    return Lease(*this, std::move(conn));
  } catch (...) {
    give_back(nullptr);
    throw;
  }
}

void Pool::give_back(std::unique_ptr<Connection> conn) {
  {
    std::lock_guard lock(mutex_);
    if (conn && conn->healthy()) {
      idle_.push_back(std::move(conn));
    } else {
      // A missing or broken connection turns back into a slot, so a later acquire can open a fresh
      // one.
      ++free_slots_;
    }
  }
  available_.notify_one();
}

Pool::Lease::~Lease() {
  if (pool_ && conn_) pool_->give_back(std::move(conn_));
}

}  // namespace hosted
