#pragma once
// The routes that run as the caller inside the database: table reads and
// remote procedures under /rest/v1, edge functions under /functions/v1, once
// their caller and body are checked (request_check.h). Each
// request is one transaction in which the caller's role, claims and request
// headers are set (role, request.jwt.claims, request.headers) so that grants,
// row policies and procedures can check them.

#include <nlohmann/json.hpp>

#include "caller.h"
#include "catalogue_holder.h"
#include "database.h"
#include "http_types.h"
#include "settings.h"

namespace hosted {

class DataService {
 public:
  DataService(const ServiceSettings& settings, Pool& pool, const CatalogueHolder& catalogue)
      : settings_(settings), pool_(pool), catalogue_(catalogue) {}

  // The caller and a call's arguments are those check_request found.
  // `path` is what follows "/rest/v1".
  Answer rest(const Request& request, const Caller& caller, const std::string& path, const nlohmann::json& arguments);
  // `name` is what follows "/functions/v1/".
  Answer function(const Request& request, const Caller& caller, const std::string& name, const nlohmann::json& body);

 private:
  Answer read_table(const Request& request, const Caller& caller, const std::string& table);
  Answer call_procedure(const Request& request, const Caller& caller, const std::string& name,
                        const nlohmann::json& arguments);

  const ServiceSettings& settings_;
  Pool& pool_;
  const CatalogueHolder& catalogue_;
};

}  // namespace hosted
