#include "ze-devserver/Bodies.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace launcher::dev {

BodySource::~BodySource() {
    if (fd >= 0) ::close(fd);
}

bool BodySource::Read(int64_t offset, char* out, size_t count) const {
    if (fd < 0) {
        text.copy(out, count, static_cast<size_t>(offset));
        return true;
    }
    while (count > 0) {
        const ssize_t got = ::pread(fd, out, count, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

bool SendPiece(const BodySource& source, const BodyPlan& plan, SendState& state, int64_t wanted,
               int64_t offset, httplib::DataSink& sink, const StopSignal& stop, RequestLog& log,
               const std::string& path) {
    if (plan.pauseAt >= 0 && offset >= plan.pauseAt && !state.paused) {
        state.paused = true;
        if (!stop.Pause(plan.socket, plan.pauseMs)) return false;
    }
    if (offset >= plan.sendCount) {
        // Past the bytes to send: the extra byte of a long body, or where a cut body ends.
        return plan.extraByte && sink.write("\n", 1);
    }
    // No more than the library asks for: a range ends there, and the bytes counted are those sent.
    int64_t piece = std::min<int64_t>({PieceBytes, plan.sendCount - offset, std::max<int64_t>(wanted, 1)});
    if (plan.pauseAt > offset) piece = std::min(piece, plan.pauseAt - offset);
    if (plan.rate > 0) {
        piece = std::min(piece, std::max<int64_t>(plan.rate / 10, 1));
        const auto now = std::chrono::steady_clock::now();
        if (state.start == std::chrono::steady_clock::time_point{}) state.start = now;
        // Paced by the bytes sent, not by where they lie in the file: a resumed download does not
        // wait for the bytes before its range, nor an answer of several ranges for the gaps
        // between them.
        const auto due = state.start + std::chrono::microseconds(state.paced * 1000000 / plan.rate);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
        if (wait > 0 && !stop.Pause(plan.socket, wait)) return false;
        state.paced += piece;
    }
    state.buffer.resize(static_cast<size_t>(piece));
    // A file that shrank while it was sent cannot keep the announced length.
    if (!source.Read(offset, state.buffer.data(), state.buffer.size())) return false;
    if (plan.flipAt >= offset && plan.flipAt < offset + piece) {
        state.buffer[static_cast<size_t>(plan.flipAt - offset)] ^= '\xFF';
    }
    log.CountSent(path, piece);
    return sink.write(state.buffer.data(), state.buffer.size());
}

bool SendGrowing(const BodySource& source, int64_t extra, SendState& state, int64_t offset,
                 httplib::DataSink& sink) {
    if (extra > 0 && offset >= source.size + extra) {
        sink.done();
        return true;
    }
    if (offset < source.size) {
        const int64_t left = source.size - offset;
        state.buffer.resize(static_cast<size_t>(std::min<int64_t>(PieceBytes, left)));
        if (!source.Read(offset, state.buffer.data(), state.buffer.size())) return false;
    } else {
        const int64_t left = extra > 0 ? source.size + extra - offset : INT64_MAX;
        state.buffer.assign(static_cast<size_t>(std::min<int64_t>(PieceBytes, left)), 'g');
    }
    return sink.write(state.buffer.data(), state.buffer.size());
}

}  // namespace launcher::dev
