// The page path: the two queries of the gateway's upload exchange
// (QueryParsing.h), open to anyone. A verification answers "!true!" when the
// record GUID is stored, "!false!" otherwise; a store query stores the
// report once (a repeat is answered as stored) and answers "!true!"; anything
// else is 400. Every request counts in LibraryStats.
#pragma once

#include "routes/LibraryRoutes.h"

namespace reportlib {

void HandleExchange(const HttpRequest& request, HttpResponse& response,
                    const RouteContext& context);

}  // namespace reportlib
