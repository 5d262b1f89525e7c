#pragma once
// The error shape every REST and RPC answer uses: {code, message, details,
// hint} with an HTTP status, as the client library reads it.

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "http_types.h"

namespace hosted {

struct DbError;

struct ApiError : std::runtime_error {
  ApiError(int status, std::string code, std::string message, std::optional<std::string> details = std::nullopt,
           std::optional<std::string> hint = std::nullopt)
      : std::runtime_error(message),
        status(status),
        code(std::move(code)),
        message(std::move(message)),
        details(std::move(details)),
        hint(std::move(hint)) {}

  int status;
  std::string code;
  std::string message;
  std::optional<std::string> details;
  std::optional<std::string> hint;

  nlohmann::json body() const;
};

// The error as an answer. Messages may quote names from the request: bytes
// that are not UTF-8 are replaced.
Answer error_answer(const ApiError& error);

// A database error as the REST interface reports it. `signed_in` chooses
// between 403 and 401 for missing privileges, as a signed-in caller is
// refused and an anonymous one is asked to sign in.
ApiError from_db_error(const DbError& error, bool signed_in);

// 504 "PGRST003": no database connection became free within the wait limit.
ApiError connection_wait_error();

// 400 "PGRST100": a request the query grammar cannot read.
ApiError parse_error(const std::string& message, const std::string& details);

}  // namespace hosted
