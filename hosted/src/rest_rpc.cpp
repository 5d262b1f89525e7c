/*
 * Turns a procedure name and a JSON object into one SELECT that calls the procedure. The object's
 * keys pick the overload from the catalogue; its values are not inspected here but bound together
 * as $1, which json_to_record unpacks into typed columns of _a. The call then passes those columns
 * by name. The form of the SELECT depends on whether the procedure returns nothing, a set or a
 * single value.
 */
#include "rest_rpc.h"

#include <algorithm>
#include <set>

#include "api_error.h"

namespace hosted {

namespace {

// The names must fit both ways: no argument without a default may be absent, and no given name may
// be unknown. With p_token required and p_kind defaulted, {p_token} fits, while {p_kind} and
// {p_token, p_other} do not.
bool accepts(const Procedure& proc, const std::set<std::string>& given) {
  std::set<std::string> names;
  for (const auto& arg : proc.arguments) {
    names.insert(arg.name);
    if (!arg.has_default && !given.count(arg.name)) return false;
  }
  return std::all_of(given.begin(), given.end(), [&](const std::string& n) { return names.count(n) > 0; });
}

std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

RpcSql build_rpc(const Catalogue& catalogue, const std::string& name, const nlohmann::json& arguments) {
  // Must precede items(), which on an array would yield the indexes "0", "1" as if they were
  // names.
  if (!arguments.is_object())
    throw ApiError(400, "PGRST102", "Expected a JSON object of named arguments");
  std::set<std::string> given;
  for (const auto& [key, value] : arguments.items()) given.insert(key);

  std::vector<const Procedure*> matches;
  for (const Procedure* proc : catalogue.procedures(name))
    if (accepts(*proc, given)) matches.push_back(proc);

  // Unquoted, for messages; the SQL below quotes the catalogue's own name.
  const std::string qualified = std::string(Catalogue::kSchema) + "." + name;
  if (matches.empty()) {
    std::string signature = given.empty() ? " without parameters" : "(" + joined(given) + ")";
    std::string details = "Searched for the function " + qualified +
                          (given.empty() ? " without parameters" : " with parameters " + joined(given)) +
                          ", but no matches were found in the schema cache.";
    throw ApiError(404, "PGRST202", "Could not find the function " + qualified + signature + " in the schema cache",
                   details);
  }
  // Defaults can cause this: f(a) and f(a, b default) both accept {a}.
  if (matches.size() > 1)
    throw ApiError(300, "PGRST203",
                   "Could not choose the best candidate function between: " + qualified + " (" +
                       std::to_string(matches.size()) + " overloads)");

  const Procedure& proc = *matches.front();
  std::string call = std::string(Catalogue::kSchema) + "." + quote_ident(proc.name) + "(";
  std::string record_columns;
  bool first = true;
  for (const auto& arg : proc.arguments) {
    // Whatever is skipped here has a default, as accepts made sure. Leaving it out lets the
    // database apply that default; passing null would override it.
    if (!given.count(arg.name)) continue;
    if (!first) {
      call += ", ";
      record_columns += ", ";
    }
    first = false;
    call += quote_ident(arg.name) + " => _a." + quote_ident(arg.name);
    record_columns += quote_ident(arg.name) + " " + arg.type;
  }
  call += ")";
  // $1 appears only when there are arguments, the same condition under which a parameter is pushed
  // below; the two must stay in step.
  std::string from = given.empty() ? "" : " from json_to_record($1::json) as _a(" + record_columns + ")";

  RpcSql out;
  out.returns_void = proc.returns_void;
  if (proc.returns_void) {
    out.sql = "select " + call + from;
  } else if (proc.returns_set) {
    // json_agg over no rows is null, hence the coalesce to an empty array. lateral lets the call
    // refer to the columns of _a.
    out.sql = "select coalesce(json_agg(_x), '[]')::text from " +
              (given.empty() ? call + " _x" : "json_to_record($1::json) as _a(" + record_columns + "), lateral " +
                                                  call + " _x");
  } else {
    out.sql = "select to_json(" + call + ")::text" + from;
  }
  if (!given.empty()) out.params.push_back(arguments.dump());
  return out;
}

}  // namespace hosted
