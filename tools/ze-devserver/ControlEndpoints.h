// The dev server's own control endpoints under "/_dev/", through which a test or a script in
// another process sets faults and reads the counts.
#pragma once

#include <string_view>

namespace launcher::dev {

class DevServer;

// Requests under this prefix are never faulted nor counted.
constexpr std::string_view ControlPrefix = "/_dev/";

// Adds the control endpoints to the server's routes; their parameters go in the query string,
// and a POST may come without a body:
//   POST /_dev/fault?path=P&kind=K[&value=V][&times=N]   sets a fault as SetFault does
//   POST /_dev/clear                                       removes every fault
//   GET  /_dev/hits?path=P                                 the hit count of P, in decimal
//   GET  /_dev/bytes[?path=P]                              BytesSent(P), in decimal
void AddControlEndpoints(DevServer& server);

}  // namespace launcher::dev
