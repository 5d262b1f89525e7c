/*
 * Answers REST table reads, procedure calls and function calls by running SQL in the caller's
 * name. Each path builds or checks its request first, then goes through as_caller(), which leases
 * a pooled connection, opens a transaction, applies the request settings and turns exceptions into
 * error answers. Table writes are refused without touching the database.
 */
#include "data_service.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "api_error.h"
#include "rest_query.h"
#include "rest_rpc.h"

namespace hosted {

namespace {

// Sets the caller's role, claims and headers for the current transaction.
// Table reads and callers without a session have a shorter statement limit:
// anyone with the publishable key can ask for them, and nothing the interface
// reads so takes long.
void enter_request(Connection& conn, const std::string& role, const Caller& caller, const Request& request,
                   const ServiceLimits& limits) {
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& [name, value] : request.headers) headers[name] = value;
  // Goes by the caller's role, not by `role`: a function called by anon runs as service_role but
  // still gets the shorter limit.
  const bool read = request.method == "GET" || caller.role == "anon";
  // The last argument of each set_config makes the setting local to the transaction, so nothing of
  // this caller stays on the pooled connection for the next one. Taking the minimum keeps the read
  // limit from exceeding the general one.
  conn.exec(
      "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
      "set_config('request.headers', $3, true), set_config('request.method', $4, true), "
      "set_config('request.path', $5, true), set_config('statement_timeout', $6, true)",
      {role, caller.claims.dump(), headers.dump(), request.method, request.path,
       std::to_string(read ? std::min(limits.read_statement_timeout_ms, limits.statement_timeout_ms)
                           : limits.statement_timeout_ms)});
}

// `role` is what the database runs as, while `caller` supplies the claims; only function() makes
// them differ. `work` may throw ApiError to abandon the transaction with a chosen answer, as
// read_table() does for its 406.
template <class F>
Answer as_caller(Pool& pool, const ServiceLimits& limits, const std::string& role, const Caller& caller,
                 const Request& request, F&& work) {
  try {
    auto lease = pool.acquire();
    return in_transaction(*lease, [&](Connection& conn) {
      enter_request(conn, role, caller, request, limits);
      return work(conn);
    });
  } catch (const ApiError& e) {
    return error_answer(e);
  } catch (const DbError& e) {
    return error_answer(from_db_error(e, caller.signed_in()));
  } catch (const PoolTimeout&) {
    return error_answer(connection_wait_error());
  }
}

// Searches within the header, so the type is also found in a list or with parameters after it.
bool wants_single_object(const Request& request) {
  auto accept = request.header("accept");
  return accept && accept->find("application/vnd.pgrst.object+json") != std::string::npos;
}

}  // namespace

// `path` must start with a slash: "/rpc/add" calls add, and "/items" names the table items.
Answer DataService::rest(const Request& request, const Caller& caller, const std::string& path,
                         const nlohmann::json& arguments) {
  if (path.rfind("/rpc/", 0) == 0) {
    if (request.method != "POST")
      return error_answer(ApiError(405, "PGRST101", "Only POST is offered for remote procedures"));
    return call_procedure(request, caller, path.substr(5), arguments);
  }
  const std::string table = path.substr(1);
  if (request.method == "GET") return read_table(request, caller, table);
  // The interface changes data through procedures only; no role may write tables here.
  if (!catalogue_.get()->table(table))
    return error_answer(ApiError(404, "PGRST205", "Could not find the table 'public." + table + "' in the schema cache"));
  // 401 tells a caller without a session that signing in is what is missing; a signed-in one gets
  // 403.
  return error_answer(ApiError(caller.signed_in() ? 403 : 401, "42501", "permission denied for table " + table));
}

Answer DataService::read_table(const Request& request, const Caller& caller, const std::string& table) {
  BuiltSql sql;
  try {
    // Built before a connection is leased, so a malformed query does not occupy the pool.
    sql = build_read(*catalogue_.get(), ReadRequest{table, parse_query_string(request.query)});
  } catch (const ApiError& e) {
    return error_answer(e);
  }
  const bool single = wants_single_object(request);
  return as_caller(pool_, settings_.limits, caller.role, caller, request, [&](Connection& conn) {
    auto rows = conn.exec(sql.sql, sql.params);
    // The query returns one row: the JSON list in column 0 and the number of its elements in
    // column 1.
    const long count = std::stol(rows.text(0, 1));
    if (single) {
      // No rows and several rows are both errors here, since the client asked for exactly one
      // object.
      if (count != 1)
        throw ApiError(406, "PGRST116", "Cannot coerce the result to a single JSON object",
                       "The result contains " + std::to_string(count) + " rows");
      auto list = nlohmann::json::parse(rows.text(0, 0));
      return json_answer(200, list[0].dump());
    }
    Answer answer = json_answer(200, rows.text(0, 0));
    answer.headers.emplace_back("Content-Range", count == 0 ? "*/*" : "0-" + std::to_string(count - 1) + "/*");
    return answer;
  });
}

Answer DataService::call_procedure(const Request& request, const Caller& caller, const std::string& name,
                                   const nlohmann::json& arguments) {
  RpcSql sql;
  try {
    // Unknown names and unsuitable arguments surface here as ApiError, before the pool is used.
    sql = build_rpc(*catalogue_.get(), name, arguments);
  } catch (const ApiError& e) {
    return error_answer(e);
  }
  return as_caller(pool_, settings_.limits, caller.role, caller, request, [&](Connection& conn) {
    auto rows = conn.exec(sql.sql, sql.params);
    if (sql.returns_void) return Answer{204, "", {}};
    // An SQL null becomes the JSON text null, so the body is still valid JSON.
    return json_answer(200, rows.is_null(0, 0) ? "null" : rows.text(0, 0));
  });
}

Answer DataService::function(const Request& request, const Caller& caller, const std::string& name,
                             const nlohmann::json& body) {
  if (request.method != "POST") return json_answer(405, R"({"error":"METHOD_NOT_ALLOWED"})");
  // Functions run with the service's rights; the caller's claims and headers
  // stay in the request settings for the function to check.
  return as_caller(pool_, settings_.limits, "service_role", caller, request, [&](Connection& conn) {
    // The function answers with an envelope: {"status":201,"body":{"ok":true}} becomes a 201 with
    // {"ok":true}. Without a status the answer is 500, without a body it is null. The name travels
    // as a parameter, not as SQL text.
    auto result = nlohmann::json::parse(
        conn.exec("select edge_functions.invoke($1, $2::jsonb)::text", {name, body.dump()})
            .text(0, 0));
    return json_answer(result.value("status", 500), result.value("body", nlohmann::json(nullptr)).dump());
  });
}

}  // namespace hosted
