#pragma once
// Remote procedure calls: a procedure of the exposed schema called with named
// arguments taken from a JSON object. The procedure is chosen by the names
// given (as the REST interface does); the arguments travel as one bound JSON
// parameter that the database itself turns into typed values.

#include <nlohmann/json.hpp>
#include <string>

#include "catalogue.h"
#include "rest_query.h"

namespace hosted {

struct RpcSql : BuiltSql {
  bool returns_void = false;
};

// Throws ApiError "PGRST202" (no procedure takes these names), "PGRST203"
// (more than one does) or "PGRST102" (the body is not an object).
RpcSql build_rpc(const Catalogue& catalogue, const std::string& name, const nlohmann::json& arguments);

}  // namespace hosted
