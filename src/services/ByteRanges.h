// Answers to a request for several byte ranges: "multipart/byteranges" bodies (RFC 9110), read
// as they arrive.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// A span of a file: `size` bytes from `first`.
struct ByteSpan {
    int64_t first = 0;
    int64_t size = 0;
};

// The Range value that asks for the spans: "0-99,200-299".
std::string RangeValue(const std::vector<ByteSpan>& spans);

// The boundary a "multipart/byteranges" Content-Type names, unquoted; empty for any other type.
std::string ByterangesBoundary(std::string_view contentType);

// Receives the bytes of each part at their offset in the file.
using SpanSink = std::function<void(int64_t offset, const char* data, size_t size)>;

// True when the `size` bytes from `first` lie inside one of the spans (in order and apart, as a
// request asks for them); false for a negative start or a size that would run past the largest
// offset.
bool InsideSpans(const std::vector<ByteSpan>& spans, int64_t first, int64_t size);

// Reads a multipart/byteranges body fed in pieces of any size: each part's Content-Range says where
// its bytes belong. The answer is to a request for `asked` (in order and apart): every part must lie
// inside one of those spans and overlap no other part, so there are never more parts than spans.
// Throws std::runtime_error, before any byte of the part reaches the sink, for a part that does not,
// and for a body of another form: a part without a Content-Range, one whose numbers cannot be read
// or do not fit (its last byte before its first, numbers past 2^63 - 1),
// a line too long, anything after the closing boundary but blank lines.
class ByterangesReader {
public:
    ByterangesReader(std::string boundary, std::vector<ByteSpan> asked, SpanSink sink);
    void Feed(const char* data, size_t size);
    // True once the closing boundary was read.
    bool Complete() const { return state_ == State::Done; }

private:
    enum class State { Preamble, Headers, Data, AfterData, Done };
    void Line(std::string_view line);

    void Begin();

    std::string delimiter_;  // "--" + the boundary
    std::vector<ByteSpan> asked_;
    SpanSink sink_;
    State state_ = State::Preamble;
    std::string line_;
    int64_t first_ = -1, last_ = -1;  // the Content-Range of the part being read
    int64_t at_ = 0, left_ = 0;       // where its next byte goes, and how many are left
    std::map<int64_t, int64_t> parts_;  // the parts begun so far: first byte to last
};

}  // namespace launcher
