// The body of an answer and how it goes out: its bytes, the plan a fault makes of them, and the
// pieces handed to the connection one call at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <httplib.h>

#include "ze-devserver/RequestLog.h"
#include "ze-devserver/StopSignal.h"

namespace launcher::dev {

// The most bytes handed to the connection in one piece.
constexpr size_t PieceBytes = 64 * 1024;

// The bytes of an answer: a text, or an open file read at the offsets asked for.
struct BodySource {
    BodySource() = default;
    BodySource(const BodySource&) = delete;
    BodySource& operator=(const BodySource&) = delete;
    ~BodySource();

    // Fills `out` with `count` bytes from `offset`; false when the file ends early or fails.
    bool Read(int64_t offset, char* out, size_t count) const;

    int fd = -1;
    std::string text;
    int64_t size = 0;
};

// What a fault makes of a body: the length announced, how much of the source is sent, where the
// sending pauses, which byte is flipped, the pace, and whether one byte is added at the end.
struct BodyPlan {
    int64_t announced = 0;
    int64_t sendCount = 0;
    int64_t pauseAt = -1;
    int64_t pauseMs = 0;
    int64_t flipAt = -1;
    int64_t rate = 0;
    bool extraByte = false;
    int socket = -1;  // the connection, watched while pausing; -1 when not needed
};

// What changes from one call of a content provider to the next.
struct SendState {
    bool paused = false;
    std::chrono::steady_clock::time_point start{};
    int64_t paced = 0;  // bytes sent under the rate so far, in every part of the answer
    std::string buffer;
};

// Gives the next piece of a body of the plan's length at `offset`, no more than `wanted` bytes;
// false ends the connection. Counts the piece for `path` in `log` before it goes out, so that a
// client that has it finds it counted.
bool SendPiece(const BodySource& source, const BodyPlan& plan, SendState& state, int64_t wanted,
               int64_t offset, httplib::DataSink& sink, const StopSignal& stop, RequestLog& log,
               const std::string& path);

// Gives the next piece of a growing body: the source's bytes, then `extra` more (0: without end);
// false ends the connection.
bool SendGrowing(const BodySource& source, int64_t extra, SendState& state, int64_t offset,
                 httplib::DataSink& sink);

}  // namespace launcher::dev
