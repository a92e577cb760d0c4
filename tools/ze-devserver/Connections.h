// The connections of the dev server as sockets: the one that carries a request, and hanging up.
#pragma once

#include <httplib.h>

namespace launcher::dev {

// The socket that carries the request: the library does not hand it to handlers, so it is found
// among the open descriptors by its two ends. -1 when not found.
int SocketOf(const httplib::Request& request);

// Ends the connection at once, in both directions, even where a started child process holds a
// copy of the socket; the library's own attempt to answer then fails. Nothing for -1.
void HangUp(int socket);

// Hangs up every connection accepted on `port`, so that workers waiting for a kept-alive client's
// next request end at once instead of after the keep-alive time.
void HangUpConnectionsOn(int port);

}  // namespace launcher::dev
