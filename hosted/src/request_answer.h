#pragma once
// The answer to one HTTP request, apart from the network library's HTTP
// types: the request is checked (request_check.h), waits on the network
// thread for its turn on a database connection (admission.h; no worker
// thread is held while it waits) and runs its route on the requests' threads.

#include <boost/asio/awaitable.hpp>

#include "http_types.h"

namespace hosted {

struct Services;

boost::asio::awaitable<Answer> answer_request(Services& s, const Request& request);

}  // namespace hosted
