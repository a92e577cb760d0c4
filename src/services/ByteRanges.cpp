/*
 * Builds the Range value for several spans of a file and reads the multipart answer while it
 * arrives. Feed either passes a part's bytes straight to the sink or gathers text into line_ until
 * a line feed, then hands the line to Line, which moves the state on. The blank line that ends a
 * part's head leads to Begin, which checks the part's range against the spans asked for and the
 * parts already begun before it lets Feed enter the Data state. Each refusal is thrown as a
 * std::runtime_error.
 */
#include "services/ByteRanges.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "platform/Ascii.h"

namespace launcher {

namespace {

// Longer lines of a part's head are not a server's answer to a range request.
constexpr size_t LineLimit = 1024;

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The whole text must be digits: from_chars has to stop exactly at the end, so "12x" and an empty
// text fail. It would accept a minus sign, hence the last test.
bool ReadNumber(std::string_view text, int64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

[[noreturn]] void Refuse(const char* why) { throw std::runtime_error(std::string("multipart answer: ") + why); }

// "FIRST-LAST/TOTAL" or "FIRST-LAST/*" of a part's Content-Range: false unless LAST is not before
// FIRST, each a number of at most 2^63 - 1. TOTAL is not compared with them: some servers write 0.
bool ReadRange(std::string_view value, int64_t& first, int64_t& last) {
    const size_t dash = value.find('-');
    const size_t slash = value.find('/');
    // For "0-99/200" the dash is at 1 and the slash at 4, so the pieces are "0", "99" and "200".
    // With a slash before the dash, the length slash - dash - 1 below would wrap round.
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
    int64_t total = -1;
    const std::string_view whole = value.substr(slash + 1);
    return ReadNumber(value.substr(0, dash), first) && ReadNumber(value.substr(dash + 1, slash - dash - 1), last) &&
           first <= last && (whole == "*" || ReadNumber(whole, total));
}

}  // namespace

bool InsideSpans(const std::vector<ByteSpan>& spans, int64_t first, int64_t size) {
    if (first < 0 || size < 0 || size > INT64_MAX - first) return false;
    // upper_bound finds the first span that starts after `first`, so the one before it is the only
    // span that can hold it; this relies on the spans being in order. With 0-99 and 200-299, 50
    // bytes from 250 fit (50 <= 100 - 50) and 51 do not; from 150 the room is 100 - 150, below
    // zero, so even size 0 fails.
    auto after = std::upper_bound(spans.begin(), spans.end(), first,
                                  [](int64_t at, const ByteSpan& span) { return at < span.first; });
    if (after == spans.begin()) return false;
    const ByteSpan& span = *std::prev(after);
    // Subtracted, never added: the span's end need not fit either.
    return size <= span.size - (first - span.first);
}

std::string RangeValue(const std::vector<ByteSpan>& spans) {
    std::string value;
    for (const ByteSpan& span : spans) {
        if (!value.empty()) value += ',';
        // The last byte is inclusive: a span of 100 bytes from 200 is written 200-299.
        value += std::to_string(span.first) + "-" + std::to_string(span.first + span.size - 1);
    }
    return value;
}

std::string ByterangesBoundary(std::string_view contentType) {
    if (!StartsWithIgnoringAsciiCase(contentType, "multipart/byteranges")) return {};
    size_t at = 0;
    while ((at = contentType.find(';', at)) != std::string_view::npos) {
        // Stepping past the semicolon also makes the next search start after it, so the loop moves
        // on to the next parameter.
        const std::string_view parameter = Trimmed(contentType.substr(++at));
        if (!StartsWithIgnoringAsciiCase(parameter, "boundary=")) continue;
        std::string_view value = parameter.substr(9);
        value = value.substr(0, value.find(';'));
        value = Trimmed(value);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return {};
}

ByterangesReader::ByterangesReader(std::string boundary, std::vector<ByteSpan> asked, SpanSink sink)
    : delimiter_("--" + std::move(boundary)), asked_(std::move(asked)), sink_(std::move(sink)) {}

void ByterangesReader::Feed(const char* data, size_t size) {
    while (size > 0) {
        if (state_ == State::Data) {
            // A piece may end inside a part or run beyond it. Only left_ bytes go to the sink,
            // perhaps over several calls, and the rest of the piece is read as lines.
            const size_t piece = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(size)));
            sink_(at_, data, piece);
            at_ += static_cast<int64_t>(piece);
            left_ -= static_cast<int64_t>(piece);
            data += piece;
            size -= piece;
            if (left_ == 0) state_ = State::AfterData;
            continue;
        }
        const char* lf = static_cast<const char*>(std::memchr(data, '\n', size));
        const size_t take = lf ? static_cast<size_t>(lf - data) : size;
        // Checked before appending, so a body without line feeds cannot make line_ grow past the
        // limit.
        if (line_.size() + take > LineLimit) Refuse("line too long");
        line_.append(data, take);
        // An unfinished line stays in line_, and the next call to Feed goes on with it.
        if (!lf) return;
        data += take + 1;
        size -= take + 1;
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        const std::string line = std::move(line_);
        line_.clear();
        Line(line);
    }
}

void ByterangesReader::Line(std::string_view line) {
    switch (state_) {
    case State::Preamble:
    case State::AfterData:
        if (line == delimiter_) {
            state_ = State::Headers;
            // Cleared for each part, so that one without a Content-Range is refused by Begin and
            // does not inherit the range before it.
            first_ = last_ = -1;
        } else if (line.size() == delimiter_.size() + 2 && line.starts_with(delimiter_) && line.ends_with("--")) {
            state_ = State::Done;
        } else if (state_ == State::AfterData && !line.empty()) {
            // The line break before a delimiter arrives here as an empty line and is let through;
            // text before the first delimiter is skipped as a preamble.
            Refuse("a part runs past its range");
        }
        return;
    case State::Headers:
        if (line.empty()) {
            Begin();
            return;
        }
        if (StartsWithIgnoringAsciiCase(line, "content-range:")) {
            std::string_view value = Trimmed(line.substr(14));
            if (!StartsWithIgnoringAsciiCase(value, "bytes ")) Refuse("a part's range is not in bytes");
            if (!ReadRange(value.substr(6), first_, last_)) {
                first_ = last_ = -1;
                Refuse("a part's range cannot be read");
            }
        }
        // Other header lines of a part are ignored.
        return;
    case State::Done:
        if (!line.empty()) Refuse("bytes after the closing boundary");
        return;
    // Not reached from Feed, which handles the Data state itself before it gathers lines.
    case State::Data:
        return;
    }
}

// The head of a part ended: its bytes come next, once its range is one the request may be given.
void ByterangesReader::Begin() {
    if (first_ < 0) Refuse("a part has no range");
    // LAST is not before FIRST, so only the final 1 can pass the largest number.
    if (last_ - first_ == INT64_MAX) Refuse("a part's range is too large");
    // At least 1, since ReadRange refused a last byte before the first; the Data state therefore
    // never starts with nothing left.
    const int64_t size = last_ - first_ + 1;
    if (parts_.size() >= asked_.size()) Refuse("more parts than ranges asked for");
    if (!InsideSpans(asked_, first_, size)) Refuse("a part lies outside the ranges asked for");
    const auto next = parts_.lower_bound(first_);
    // The parts held do not overlap, so only the two neighbours need a look. With 0-99 and 200-299
    // begun, a part 50-149 passes the first test (200 > 149) but meets the second (99 >= 50).
    if ((next != parts_.end() && next->first <= last_) || (next != parts_.begin() && std::prev(next)->second >= first_)) {
        Refuse("parts overlap");
    }
    parts_.emplace(first_, last_);
    state_ = State::Data;
    at_ = first_;
    left_ = size;
}

}  // namespace launcher
