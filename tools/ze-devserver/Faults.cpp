/*
 * Reads faults from text. ParseFaultSpec splits a command-line option into a path and up to three
 * parts, and MakeFault turns those parts into a checked Fault. Bad input is reported by throwing
 * std::invalid_argument, with a message fit to show the user.
 */
#include "ze-devserver/Faults.h"

#include <charconv>
#include <stdexcept>
#include <vector>

namespace launcher::dev {

namespace {

// Both directions of the name lookup read this table, so a kind without a row here can be neither
// parsed nor named.
constexpr std::pair<FaultKind, std::string_view> FaultKindNames[] = {
    {FaultKind::Status, "status"}, {FaultKind::Stall, "stall"},
    {FaultKind::StallBody, "stall-body"}, {FaultKind::Cut, "cut"},
    {FaultKind::Short, "short"}, {FaultKind::Long, "long"},
    {FaultKind::Corrupt, "corrupt"}, {FaultKind::Slow, "slow"},
    {FaultKind::Drop, "drop"},       {FaultKind::Grow, "grow"},
    {FaultKind::Gzip, "gzip"},       {FaultKind::NoRange, "no-range"},
    {FaultKind::RefuseRange, "refuse-range"}, {FaultKind::OneRange, "one-range"},
};

int64_t ParseCount(std::string_view text, const char* what) {
    int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be one number: "5x" stops early, "-5" parses but is negative, and an
    // overflowing number sets the error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < 0) {
        throw std::invalid_argument(std::string("bad fault ") + what + ": " + std::string(text));
    }
    return number;
}

}  // namespace

std::optional<FaultKind> ParseFaultKind(std::string_view name) {
    for (const auto& [kind, kindName] : FaultKindNames) {
        if (kindName == name) return kind;
    }
    return std::nullopt;
}

std::string_view FaultKindName(FaultKind kind) {
    for (const auto& [each, name] : FaultKindNames) {
        if (each == kind) return name;
    }
    return "";
}

Fault MakeFault(std::string_view kind, std::string_view value, std::string_view times) {
    Fault fault;
    const std::optional<FaultKind> parsed = ParseFaultKind(kind);
    if (!parsed) throw std::invalid_argument("unknown fault kind: " + std::string(kind));
    fault.kind = *parsed;
    // An empty value or times keeps the default that Fault gives it.
    if (!value.empty()) fault.value = ParseCount(value, "value");
    if (!times.empty()) {
        fault.times = ParseCount(times, "times");
        // Refused here because a fault with no uses would make FaultTable::Set remove the path's
        // fault instead of setting one.
        if (fault.times == 0) throw std::invalid_argument("bad fault times: 0");
    }
    if (fault.kind == FaultKind::Status) {
        // Zero becomes 500 before the range check, so "status" alone and "status:0" both give 500,
        // while "status:99" throws.
        if (fault.value == 0) fault.value = 500;
        if (fault.value < 100 || fault.value > 599) {
            throw std::invalid_argument("bad fault status: " + std::string(value));
        }
    }
    if (fault.kind == FaultKind::Slow && fault.value == 0) {
        throw std::invalid_argument("a slow fault needs its bytes per second");
    }
    return fault;
}

std::pair<std::string, Fault> ParseFaultSpec(std::string_view option) {
    // The last "=" separates the two sides, so a path may contain one: "/a=b=status:503:2" gives
    // path "/a=b" and parts "status", "503" and "2".
    const size_t equals = option.rfind('=');
    if (equals == std::string_view::npos || equals == 0 || option[0] != '/') {
        throw std::invalid_argument("a fault is written PATH=KIND[:VALUE[:TIMES]]: " +
                                    std::string(option));
    }
    std::vector<std::string_view> parts;
    std::string_view rest = option.substr(equals + 1);
    for (;;) {
        const size_t colon = rest.find(':');
        parts.push_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
        // Refuses a trailing colon, as in "status:", and a fourth part. An empty middle part
        // passes: "stall::2" leaves the value at its default and sets times to 2.
        if (rest.empty() || parts.size() == 3) {
            throw std::invalid_argument("a fault is written PATH=KIND[:VALUE[:TIMES]]: " +
                                        std::string(option));
        }
    }
    // Pads the parts not given with empty views, which MakeFault reads as not set.
    parts.resize(3);
    return {std::string(option.substr(0, equals)), MakeFault(parts[0], parts[1], parts[2])};
}

}  // namespace launcher::dev
