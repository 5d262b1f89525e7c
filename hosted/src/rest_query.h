#pragma once
// Table reads of the REST interface: the select, embedding, filter, order and
// limit grammar that the client library sends, turned into one SQL statement
// whose only row holds the answer as JSON text and the number of rows. Names
// are checked against the catalogue; values become bound parameters.

#include <string>
#include <utility>
#include <vector>

#include "catalogue.h"
#include "database.h"

namespace hosted {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Embedded resources nest at most this deep ("a(b(c(d(*))))" is four levels):
// an inner embed repeats its subquery, so each level may double the statement.
constexpr int kMaxEmbedDepth = 4;
// The largest statement a read may become.
constexpr std::size_t kMaxReadStatementBytes = 64 * 1024;

struct ReadRequest {
  std::string table;
  QueryParams params;  // decoded, in request order
};

struct BuiltSql {
  std::string sql;
  std::vector<Param> params;
};

// Throws ApiError for requests it cannot answer (unknown names, bad grammar,
// embedding too deep, a statement too large).
BuiltSql build_read(const Catalogue& catalogue, const ReadRequest& request);

// One filter of the REST grammar on one column: "eq" with "5", "in" with
// "(a,b)", "is" with "null"...
struct FilterCondition {
  std::string column;
  bool negate = false;
  std::string op;  // eq, neq, gt, gte, lt, lte, is, in
  std::string value;
};

// `alias."column" = $n::type` and its kin; the value is appended to `params`.
// Throws ApiError for an unknown column or a value the operator cannot take.
std::string filter_sql(const Table& table, const std::string& alias, const FilterCondition& condition,
                       std::vector<Param>& params);

// Splits "a=1&b=%2C" into decoded pairs ("+" is a blank, as in forms).
QueryParams parse_query_string(const std::string& query);

}  // namespace hosted
