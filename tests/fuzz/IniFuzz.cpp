// The INI reader and writer on any file text. The text logic is fuzzed in memory; the file
// functions run on a scratch folder in memory, so flushing costs nothing.
// Input: the file's bytes, optionally followed by two NUL bytes and "section NUL key NUL value",
// the one value to write besides the launcher's own keys.
// Properties: an unchanged document gives back its bytes; a written value reads back as written
// (trimmed, one pair of quotes removed, cut at a line break); a refused write changes nothing;
// a write changes no other key; the file functions agree with the text functions.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/Ini.h"
#include "platform/Utf.h"

namespace launcher {
namespace {

struct Setting {
    std::string section, key, value;
};

// A few of the keys the launcher itself writes into config.ini and launcher.ini.
const std::vector<Setting> LauncherKeys = {
    {"Window", "Width", "1600"},
    {"UI", "Locale", "vi"},
    {"CONNECTION SETTINGS", "ServerIP", "https://a.example"},
    {"Launcher", "ContentUrl", ""},
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view CutAtLineBreak(std::string_view text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

// Text as the file stores it: a UTF-16 file holds only what UTF-16 can, so bytes that are not
// UTF-8 become U+FFFD.
std::string AsStored(std::string_view text, bool utf16) {
    return utf16 ? Utf16ToUtf8(Utf8ToUtf16(text)) : std::string(text);
}

// The value as IniGet gives it back after IniSet wrote `value`.
std::string ReadBack(std::string_view value, bool utf16) {
    value = Trimmed(CutAtLineBreak(value));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return AsStored(value, utf16);
}

// A name as IniSet writes it: cut at a line break and trimmed.
std::string WrittenName(std::string_view name, bool utf16) {
    return AsStored(Trimmed(CutAtLineBreak(name)), utf16);
}

// A name as IniGet looks it up: trimmed, line breaks inside kept (so such a name matches nothing).
std::string LookedUpName(std::string_view name, bool utf16) {
    return AsStored(Trimmed(name), utf16);
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

void WriteAndCheck(IniDocument& document, const Setting& setting,
                   const std::vector<Setting>& others) {
    const bool utf16 = document.encoding == IniEncoding::Utf16WithMark;
    const std::string before = SerializeIni(document);
    // Values as the file holds them: in a UTF-16 file, what an earlier write stored as bytes that
    // are not UTF-8 reads back as U+FFFD.
    const IniDocument stored = ParseIni(before);
    std::vector<std::optional<std::string>> otherValues;
    for (const Setting& other : others) {
        otherValues.push_back(IniGet(stored, other.section, other.key));
    }
    if (!IniSet(document, setting.section, setting.key, setting.value)) {
        fuzz::Check(SerializeIni(document) == before, "a refused write changes nothing");
        return;
    }
    const IniDocument reread = ParseIni(SerializeIni(document));
    const std::string section = WrittenName(setting.section, utf16);
    const std::string key = WrittenName(setting.key, utf16);
    fuzz::Check(IniGet(reread, section, key) == ReadBack(setting.value, utf16),
                "a written value reads back");
    for (size_t i = 0; i < others.size(); ++i) {
        const Setting& other = others[i];
        // The other setting names the written key when IniGet would look up that key for it.
        if (SameName(LookedUpName(other.section, utf16), section) &&
            SameName(LookedUpName(other.key, utf16), key)) {
            continue;
        }
        if (IniGet(reread, other.section, other.key) != otherValues[i]) {
            std::fprintf(stderr, "writing [%s] %s changed [%s] %s\n", section.c_str(), key.c_str(),
                         other.section.c_str(), other.key.c_str());
            fuzz::Check(false, "a write changes no other key");
        }
    }
}

std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::filesystem::path& ScratchFile() {
    static const std::filesystem::path file = fuzz::ScratchFolder("ini") / "config.ini";
    return file;
}

}  // namespace
}  // namespace launcher

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace launcher;
    // Settings files are small; longer inputs only slow the search down.
    if (size > 2048) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<Setting> settings = LauncherKeys;
    if (const size_t mark = text.find(std::string_view("\0\0", 2)); mark != std::string_view::npos) {
        std::string_view rest = text.substr(mark + 2);
        text = text.substr(0, mark);
        Setting chosen;
        chosen.section = rest.substr(0, rest.find('\0'));
        rest.remove_prefix(std::min(rest.size(), chosen.section.size() + 1));
        chosen.key = rest.substr(0, rest.find('\0'));
        rest.remove_prefix(std::min(rest.size(), chosen.key.size() + 1));
        chosen.value = rest;
        settings.insert(settings.begin(), chosen);
    }

    IniDocument document = ParseIni(text);
    const std::string serialised = SerializeIni(document);
    if (document.encoding == IniEncoding::Utf16WithMark) {
        fuzz::Check(SerializeIni(ParseIni(serialised)) == serialised,
                    "a UTF-16 document is stable after one reading");
    } else {
        fuzz::Check(serialised == text, "an unchanged document gives back its bytes");
    }

    // The file functions on the same text.
    const std::filesystem::path& file = ScratchFile();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    for (const Setting& setting : settings) {
        const std::optional<std::string> value = IniGet(document, setting.section, setting.key);
        const std::string read = IniReadString(file, setting.section, setting.key, "\x01");
        if (value) {
            const std::string cut = value->substr(0, value->find('\0'));
            fuzz::Check(read == Utf16ToUtf8(Utf8ToUtf16(cut)), "the file reading agrees");
        } else {
            fuzz::Check(read == "\x01", "a missing key gives the fallback");
        }
        IniReadInt(file, setting.section, setting.key, 7);
    }
    const Setting& first = settings.front();
    IniDocument written = document;
    const bool set = IniSet(written, first.section, first.key, first.value);
    fuzz::Check(IniWriteString(file, first.section, first.key, first.value) == set,
                "the file writing agrees");
    if (set) fuzz::Check(Contents(file) == SerializeIni(written), "the file holds the document");

    for (const Setting& setting : settings) WriteAndCheck(document, setting, settings);
    return 0;
}
