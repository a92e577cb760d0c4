// Asking the service server for a launch ticket that the game client is given at its start.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Utf.h"

namespace launcher {

// The launcher's version as the ticket request reports it.
inline constexpr std::string_view LauncherVersion = "2.0";

// The largest ticket answer read.
inline constexpr uint64_t TicketBodyLimit = 65536;

// A JSON string literal: a backslash before each '"' and '\', bytes below 0x20 left out, every
// other byte copied as it is.
std::string JsonQuote(std::string_view text);

// POSTs {"build","device","launcher"} to "/launcher/ticket" of `serviceBase`, the service base
// address the run updated from, and gives the ticket (UTF-8). No
// request is made without a build hash or a device id. The ticket is optional: no answer, a
// failed exchange, a body that is not JSON, a status other than 200 and 403, or a 200 without a
// usable "ticket" all give an empty ticket. A 403 refuses the launch: std::runtime_error with the
// server's "message" in the interface language, or a fixed refusal text. So does a redirect to
// another scheme, host or port, which is not followed: the request never leaves the service
// server.
std::string RequestLaunchTicket(std::string_view buildHash, std::string_view deviceId,
                                WideView serviceBase);

// Raised by the stop link while the game starts: the ticket request ends at once with Cancelled.
// Static for the life of the process, as the launch task may still run at exit.
extern std::atomic<bool> LaunchStopRequested;

}  // namespace launcher
