#include "platform/Ini.h"

#include <climits>
#include <cstddef>
#include <utility>

#include "platform/Ascii.h"
#include "platform/Utf.h"

namespace launcher {

namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16Mark = "\xFF\xFE";

// Settings files are a few kilobytes. A larger file is not read at all, which also keeps a file
// of nothing but line breaks from costing a line record per byte.
constexpr size_t MaxFileSize = 1 << 20;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view CutAtLineBreak(std::string_view text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

// A UTF-16 file holds only text, so in its document a name or value is taken as the file will
// hold it: each byte that is not UTF-8 becomes U+FFFD. A name then finds the same lines before and
// after the file is written. `storage` keeps the converted text.
std::string_view AsStored(const IniDocument& document, std::string_view text,
                          std::string& storage) {
    if (document.encoding != IniEncoding::Utf16WithMark) return text;
    storage = Utf16ToUtf8(Utf8ToUtf16(text));
    return storage;
}

enum class LineKind { Blank, Section, Comment, Key, Other };

// What one line is, with the section or key name and, for a key, where its "=" is.
struct LineShape {
    LineKind kind = LineKind::Other;
    std::string_view name;
    size_t equals = 0;
};

LineShape ShapeOf(std::string_view text) {
    const std::string_view trimmed = TrimBlanks(text);
    if (trimmed.empty()) return {LineKind::Blank, {}, 0};
    if (trimmed.front() == '[') {
        std::string_view name = trimmed.substr(1);
        name = name.substr(0, name.find(']'));
        return {LineKind::Section, TrimBlanks(name), 0};
    }
    // Only ";" starts a comment; a line such as "#x=1" is the key "#x", as the profile functions
    // read it.
    if (trimmed.front() == ';') return {LineKind::Comment, {}, 0};
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) return {LineKind::Other, {}, 0};
    return {LineKind::Key, TrimBlanks(text.substr(0, equals)), equals};
}

// The index of the first header of `section`, or the line count when there is none.
size_t FindSection(const IniDocument& document, std::string_view section) {
    for (size_t i = 0; i < document.lines.size(); ++i) {
        const LineShape shape = ShapeOf(document.lines[i].text);
        if (shape.kind == LineKind::Section && EqualsIgnoringAsciiCase(shape.name, section)) return i;
    }
    return document.lines.size();
}

// The index of the next section header after `header`, or the line count.
size_t SectionEnd(const IniDocument& document, size_t header) {
    for (size_t i = header + 1; i < document.lines.size(); ++i) {
        if (ShapeOf(document.lines[i].text).kind == LineKind::Section) return i;
    }
    return document.lines.size();
}

// The index of the first line of `key` between `begin` and `end`, or `end`.
size_t FindKey(const IniDocument& document, size_t begin, size_t end, std::string_view key) {
    for (size_t i = begin; i < end; ++i) {
        const LineShape shape = ShapeOf(document.lines[i].text);
        if (shape.kind == LineKind::Key && EqualsIgnoringAsciiCase(shape.name, key)) return i;
    }
    return end;
}

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Adds a line at `at`; a last line without a break gets one first.
void InsertLine(IniDocument& document, size_t at, std::string text) {
    if (at > 0 && document.lines[at - 1].ending == LineBreak::None) {
        document.lines[at - 1].ending = document.newline;
    }
    document.lines.insert(document.lines.begin() + static_cast<std::ptrdiff_t>(at),
                          IniLine{std::move(text), document.newline});
}

std::optional<std::string> ReadValue(const Path& file, std::string_view section,
                                     std::string_view key) {
    const std::optional<std::string> bytes = IniReadFile(file);
    if (!bytes) return std::nullopt;
    return IniGet(ParseIni(*bytes), section, key);
}

}  // namespace

std::optional<std::string> IniReadFile(const Path& path) {
    File file = File::OpenRead(path);
    if (!file.IsOpen()) return std::nullopt;
    // Read through a small buffer: a settings file of a few hundred bytes costs no large
    // allocation, however often it is read.
    std::string bytes;
    char piece[16384];
    for (;;) {
        const long long got = file.Read(piece, sizeof piece);
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        bytes.append(piece, static_cast<size_t>(got));
        if (bytes.size() > MaxFileSize) return std::nullopt;
    }
}

IniDocument ParseIni(std::string_view bytes) {
    IniDocument document;
    std::string decoded;
    if (bytes.substr(0, Utf16Mark.size()) == Utf16Mark) {
        document.encoding = IniEncoding::Utf16WithMark;
        WideString wide;
        for (size_t i = Utf16Mark.size(); i + 1 < bytes.size(); i += 2) {
            wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          static_cast<unsigned char>(bytes[i + 1]) << 8);
        }
        decoded = Utf16ToUtf8(wide);
        bytes = decoded;
    } else if (bytes.substr(0, Utf8Mark.size()) == Utf8Mark) {
        document.encoding = IniEncoding::Utf8WithMark;
        bytes.remove_prefix(Utf8Mark.size());
    }
    const size_t firstBreak = bytes.find('\n');
    if (firstBreak != std::string_view::npos && firstBreak > 0 && bytes[firstBreak - 1] == '\r') {
        document.newline = LineBreak::CrLf;
    }
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            document.lines.push_back({std::string(bytes), LineBreak::None});
            break;
        }
        std::string_view text = bytes.substr(0, end);
        LineBreak ending = LineBreak::Lf;
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
            ending = LineBreak::CrLf;
        }
        document.lines.push_back({std::string(text), ending});
        bytes.remove_prefix(end + 1);
    }
    return document;
}

std::string SerializeIni(const IniDocument& document) {
    std::string text;
    for (const IniLine& line : document.lines) {
        text += line.text;
        if (line.ending == LineBreak::Lf) text += '\n';
        if (line.ending == LineBreak::CrLf) text += "\r\n";
    }
    if (document.encoding == IniEncoding::Utf8) return text;
    if (document.encoding == IniEncoding::Utf8WithMark) return std::string(Utf8Mark) + text;
    std::string out(Utf16Mark);
    for (const char16_t unit : Utf8ToUtf16(text)) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

std::optional<std::string> IniGet(const IniDocument& document, std::string_view section,
                                  std::string_view key) {
    std::string storedSection, storedKey;
    section = AsStored(document, TrimBlanks(section), storedSection);
    key = AsStored(document, TrimBlanks(key), storedKey);
    const size_t header = FindSection(document, section);
    if (header == document.lines.size()) return std::nullopt;
    const size_t end = SectionEnd(document, header);
    const size_t line = FindKey(document, header + 1, end, key);
    if (line == end) return std::nullopt;
    const std::string& text = document.lines[line].text;
    const size_t equals = ShapeOf(text).equals;
    return std::string(Unquote(TrimBlanks(std::string_view(text).substr(equals + 1))));
}

bool IniSet(IniDocument& document, std::string_view section, std::string_view key,
            std::string_view value) {
    std::string storedSection, storedKey, storedValue;
    section = AsStored(document, TrimBlanks(CutAtLineBreak(section)), storedSection);
    key = AsStored(document, TrimBlanks(CutAtLineBreak(key)), storedKey);
    value = AsStored(document, CutAtLineBreak(value), storedValue);
    if (section.empty() || section.find(']') != std::string_view::npos) return false;
    if (key.empty() || key.find('=') != std::string_view::npos || key.front() == '[' ||
        key.front() == ';') {
        return false;
    }

    const size_t header = FindSection(document, section);
    if (header == document.lines.size()) {
        // A new section is set apart from what comes before it by a blank line.
        if (!document.lines.empty() &&
            ShapeOf(document.lines.back().text).kind != LineKind::Blank) {
            InsertLine(document, document.lines.size(), "");
        }
        // Built by appending: GCC 12 at -O3 (a Release build) takes "[" + std::string(...) for an
        // overlapping copy and would stop a build that treats warnings as errors.
        std::string sectionLine = "[";
        sectionLine.append(section).append("]");
        InsertLine(document, document.lines.size(), std::move(sectionLine));
        InsertLine(document, document.lines.size(), std::string(key) + "=" + std::string(value));
        return true;
    }
    const size_t end = SectionEnd(document, header);
    const size_t line = FindKey(document, header + 1, end, key);
    if (line < end) {
        // The line is written anew as key=value, the key's letters as the file has them.
        std::string& text = document.lines[line].text;
        text = std::string(ShapeOf(text).name) + "=" + std::string(value);
        return true;
    }
    size_t at = header + 1;
    for (size_t i = header + 1; i < end; ++i) {
        if (ShapeOf(document.lines[i].text).kind != LineKind::Blank) at = i + 1;
    }
    InsertLine(document, at, std::string(key) + "=" + std::string(value));
    return true;
}

std::string IniReadString(const Path& file, std::string_view section, std::string_view key,
                          std::string_view fallback) {
    const std::optional<std::string> value = ReadValue(file, section, key);
    if (!value) return std::string(fallback);
    // Callers hand values on as C strings and as text: a NUL ends the value, as it would in a
    // wide-character buffer, and bytes that are not UTF-8 become U+FFFD.
    const std::string_view text = std::string_view(*value).substr(0, value->find('\0'));
    return Utf16ToUtf8(Utf8ToUtf16(text));
}

int IniReadInt(const Path& file, std::string_view section, std::string_view key, int fallback) {
    const std::optional<std::string> value = ReadValue(file, section, key);
    if (!value || value->empty()) return fallback;
    std::string_view text = *value;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    long long magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1) break;
    }
    const long long result = negative ? -magnitude : magnitude;
    if (result > INT_MAX) return INT_MAX;
    if (result < INT_MIN) return INT_MIN;
    return static_cast<int>(result);
}

bool IniWriteString(const Path& file, std::string_view section, std::string_view key,
                    std::string_view value) {
    IniDocument document;
    if (PathExists(file)) {
        const std::optional<std::string> bytes = IniReadFile(file);
        // A file that exists but cannot be read must not be replaced by one holding a single key.
        if (!bytes) return false;
        document = ParseIni(*bytes);
    }
    if (!IniSet(document, section, key, value)) return false;
    return ReplaceFileContents(file, SerializeIni(document));
}

}  // namespace launcher
