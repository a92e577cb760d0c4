// The faults the dev server can inject, by kind, and how the program and the control endpoint
// write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace launcher::dev {

// How a fault bends the answer to a request. A stall that ends because its time passed goes on
// with the ordinary answer; one that ends because the server stops or the client hangs up closes
// the connection, so Stop never waits for a stall.
enum class FaultKind {
    Status,     // answers with the status code `value` (500 when 0) and a small body
    Stall,      // sends nothing for `value` ms (0: until the server stops)
    StallBody,  // sends the head with the full length and half the body, then stalls likewise
    Cut,        // announces the full length, sends only `value` bytes of the body and closes
    Short,      // serves the body less its last byte, with a length that matches
    Long,       // serves the body and one extra byte, with a length that matches
    Corrupt,    // full length, the byte at offset `value` flipped (the last byte when beyond)
    Slow,       // sends the body at `value` bytes per second
    Drop,       // closes the connection without any answer
    Grow,       // announces no length, sends the body and then `value` more bytes (0: without end)
    Gzip,       // sends the body gzip-compressed with "Content-Encoding: gzip", whatever was asked
    NoRange,    // answers a request for a range with 200 and the whole body, as servers without
                // range support do
    RefuseRange,  // answers a request for a range with 416, as a server whose file is shorter
                  // does; a request without one is answered as usual
    OneRange,     // answers a request for several ranges with 416 when `value` is 416, else with
                  // 200 and the whole body, as servers and CDNs that serve one range only do
};

struct Fault {
    FaultKind kind = FaultKind::Status;
    int64_t value = 0;
    int64_t times = -1;  // how many more requests it affects; negative: every one
};

// "status", "stall", "stall-body", "cut", "short", "long", "corrupt", "slow", "drop", "grow",
// "gzip", "no-range", "refuse-range", "one-range".
std::optional<FaultKind> ParseFaultKind(std::string_view name);
std::string_view FaultKindName(FaultKind kind);

// A fault from its kind name and the optional decimal texts of its value and times (empty when
// not given); throws std::invalid_argument when a part is unknown or out of range.
Fault MakeFault(std::string_view kind, std::string_view value, std::string_view times);

// "PATH=KIND[:VALUE[:TIMES]]" as the program's --fault option takes it; throws
// std::invalid_argument.
std::pair<std::string, Fault> ParseFaultSpec(std::string_view option);

}  // namespace launcher::dev
