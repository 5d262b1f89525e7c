#pragma once
// The service's link to PostgreSQL: a fixed pool of libpq connections, each
// used by one request at a time. Every value travels as a bound parameter in
// text form; SQL text is only ever built from catalogue names.

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hosted {

// An error reported by the database, with the fields the REST error shape
// carries.
struct DbError : std::runtime_error {
  DbError(std::string sqlstate, std::string message, std::string detail, std::string hint)
      : std::runtime_error(message),
        sqlstate(std::move(sqlstate)),
        message(std::move(message)),
        detail(std::move(detail)),
        hint(std::move(hint)) {}
  std::string sqlstate;
  std::string message;
  std::string detail;
  std::string hint;
};

using Param = std::optional<std::string>;  // nullopt is SQL NULL

class Rows {
 public:
  explicit Rows(PGresult* result) : result_(result, &PQclear) {}
  int size() const { return PQntuples(result_.get()); }
  bool is_null(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
  std::string text(int row, int column) const { return PQgetvalue(result_.get(), row, column); }

 private:
  std::unique_ptr<PGresult, void (*)(PGresult*)> result_;
};

class Connection {
 public:
  explicit Connection(const std::string& conninfo);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one statement; throws DbError on failure.
  Rows exec(const std::string& sql, const std::vector<Param>& params = {});
  // A broken connection is replaced rather than reused.
  bool healthy() const;
  PGconn* raw() { return conn_; }

 private:
  PGconn* conn_ = nullptr;
};

// No connection became free within the pool's wait limit.
struct PoolTimeout : std::runtime_error {
  PoolTimeout() : std::runtime_error("no database connection became free in time") {}
};

class Pool {
 public:
  // Every statement on the pool's connections ends after `statement_timeout_ms`
  // (SQLSTATE 57014), so that no request holds a connection for long; a wait
  // for a free connection ends after `wait_ms` (PoolTimeout).
  Pool(std::string conninfo, int size, int statement_timeout_ms, int wait_ms);

  class Lease {
   public:
    Lease(Pool& pool, std::unique_ptr<Connection> conn) : pool_(&pool), conn_(std::move(conn)) {}
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    Connection& operator*() { return *conn_; }
    Connection* operator->() { return conn_.get(); }

   private:
    Pool* pool_;
    std::unique_ptr<Connection> conn_;
  };

  // Blocks until a connection is free; throws PoolTimeout after the wait limit.
  Lease acquire();

 private:
  void give_back(std::unique_ptr<Connection> conn);

  std::string conninfo_;
  int statement_timeout_ms_;
  std::chrono::milliseconds wait_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Connection>> idle_;
  int free_slots_;
};

// Runs `work` inside BEGIN/COMMIT; any exception rolls back.
template <class F>
auto in_transaction(Connection& conn, F&& work) -> decltype(work(conn)) {
  conn.exec("begin");
  try {
    if constexpr (std::is_void_v<decltype(work(conn))>) {
      work(conn);
      conn.exec("commit");
    } else {
      auto result = work(conn);
      conn.exec("commit");
      return result;
    }
  } catch (...) {
    if (conn.healthy()) {
      try {
        conn.exec("rollback");
      } catch (...) {
      }
    }
    throw;
  }
}

}  // namespace hosted
