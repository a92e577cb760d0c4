/*
 * Builds the Range value for several spans and takes the multipart answer apart as it arrives. A
 * caller gets the boundary from the Content-Type, makes a reader with it and feeds it the body.
 * Feed switches between counted data, passed straight to the sink, and text lines, gathered in
 * line_ and handed to Line. Line moves the state on and sets the offset and count that Feed then
 * uses up.
 */
#include "services/ByteRanges.h"

#include <algorithm>
#include <charconv>
#include <cstring>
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

// The whole text must be a number: "12x" and empty text fail, as does "-5", which from_chars alone
// would accept.
bool ReadNumber(std::string_view text, int64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

[[noreturn]] void Refuse(const char* why) { throw std::runtime_error(std::string("multipart answer: ") + why); }

}  // namespace

std::string RangeValue(const std::vector<ByteSpan>& spans) {
    std::string value;
    for (const ByteSpan& span : spans) {
        if (!value.empty()) value += ',';
        // A Range names its last byte inclusively, so first 200 and size 100 give "200-299"; a
        // span needs a size of at least 1.
        value += std::to_string(span.first) + "-" + std::to_string(span.first + span.size - 1);
    }
    return value;
}

std::string ByterangesBoundary(std::string_view contentType) {
    if (!StartsWithIgnoringAsciiCase(contentType, "multipart/byteranges")) return {};
    size_t at = 0;
    while ((at = contentType.find(';', at)) != std::string_view::npos) {
        // Stepping past the semicolon also makes the next find start behind it, so a parameter
        // that is not the boundary is skipped and the loop moves on.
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

ByterangesReader::ByterangesReader(std::string boundary, SpanSink sink)
    : delimiter_("--" + std::move(boundary)), sink_(std::move(sink)) {}

void ByterangesReader::Feed(const char* data, size_t size) {
    while (size > 0) {
        if (state_ == State::Data) {
            // Data is measured by the part's range and never searched for the boundary, so file
            // bytes that look like a delimiter do no harm.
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
        // The limit covers what earlier calls left in line_ too, so a line spread over many small
        // pieces cannot grow past it.
        if (line_.size() + take > LineLimit) Refuse("line too long");
        line_.append(data, take);
        if (!lf) return;
        data += take + 1;
        size -= take + 1;
        // The CR is dropped here rather than at the search, because CR and LF may come in
        // different calls.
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
            // Forgetting the previous part's range lets the blank line after the headers detect a
            // part that brought none.
            first_ = last_ = -1;
        } else if (line.size() == delimiter_.size() + 2 && line.starts_with(delimiter_) && line.ends_with("--")) {
            state_ = State::Done;
        } else if (state_ == State::AfterData && !line.empty()) {
            Refuse("a part runs past its range");
        }
        return;
    case State::Headers:
        if (line.empty()) {
            if (first_ < 0) Refuse("a part has no range");
            state_ = State::Data;
            at_ = first_;
            left_ = last_ - first_ + 1;
            if (left_ == 0) state_ = State::AfterData;
            return;
        }
        if (StartsWithIgnoringAsciiCase(line, "content-range:")) {
            std::string_view value = Trimmed(line.substr(14));
            if (!StartsWithIgnoringAsciiCase(value, "bytes ")) Refuse("a part's range is not in bytes");
            value.remove_prefix(6);
            // "bytes 200-299/1000" is now "200-299/1000": the dash at 3 and the slash at 7 give
            // 200 and 299, so 100 bytes follow. The total after the slash is not read.
            const size_t dash = value.find('-');
            const size_t slash = value.find('/');
            if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash ||
                !ReadNumber(value.substr(0, dash), first_) ||
                !ReadNumber(value.substr(dash + 1, slash - dash - 1), last_) || last_ < first_) {
                Refuse("a part's range cannot be read");
            }
        }
        return;
    case State::Done:
        if (!line.empty()) Refuse("bytes after the closing boundary");
        return;
    case State::Data:
        return;
    }
}

}  // namespace launcher
