// Text split into lines at LF, as every line-based file and answer of the launcher is read: whole,
// or as it streams in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace launcher {

// Hands out the lines of a text one at a time, each without its LF. A last line without LF is a
// line too; an empty text has none.
class LineSplitter {
public:
    explicit LineSplitter(std::string_view text) : rest_(text) {}

    // The next line; false when none is left.
    bool Next(std::string_view& line) {
        if (rest_.empty()) return false;
        const size_t lf = rest_.find('\n');
        ended_ = lf != std::string_view::npos;
        line = rest_.substr(0, lf);
        rest_.remove_prefix(ended_ ? lf + 1 : rest_.size());
        return true;
    }
    // Whether the line Next gave last ended with LF.
    bool Ended() const { return ended_; }

private:
    std::string_view rest_;
    bool ended_ = false;
};

// Calls `visit` with each line of `text`, as LineSplitter hands them out.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
    LineSplitter lines(text);
    for (std::string_view line; lines.Next(line);) visit(line);
}

// The line without the CR of a CRLF break.
inline std::string_view WithoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Gathers a body that arrives in pieces into whole lines: each line ended by LF goes to `visit`
// without its LF as soon as it is complete; what follows the last LF waits for the next piece. A
// line longer than `longest` ends the feeding with false before it is gathered, so that a body
// without LF cannot grow the memory.
class StreamedLines {
public:
    explicit StreamedLines(size_t longest = std::string::npos) : longest_(longest) {}

    template <typename Visit>
    bool Feed(const char* data, size_t size, Visit visit) {
        std::string_view piece(data, size);
        while (!piece.empty()) {
            const size_t lf = piece.find('\n');
            const std::string_view part = piece.substr(0, lf);
            if (part.size() > longest_ - pending_.size()) return false;
            if (lf == std::string_view::npos) {
                pending_.append(part);
                return true;
            }
            if (pending_.empty()) {
                visit(part);
            } else {
                pending_.append(part);
                visit(std::string_view(pending_));
                pending_.clear();
            }
            piece.remove_prefix(lf + 1);
        }
        return true;
    }
    // The text after the last LF, not handed out.
    const std::string& Pending() const { return pending_; }
    void Clear() { pending_.clear(); }

private:
    size_t longest_;
    std::string pending_;
};

}  // namespace launcher
