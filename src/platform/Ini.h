// Reading and writing INI settings files the way the Windows profile functions do, so that a file
// shared with the game client keeps every section, key and comment the launcher does not know.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace launcher {

// The line break that ends one line of a file.
enum class LineBreak : uint8_t { None, Lf, CrLf };

// One line of an INI file as it was read, without its line break.
struct IniLine {
    std::string text;
    LineBreak ending = LineBreak::None;  // None only for a last line without a break
};

// How a file's text is stored. UTF-16 files are the ones that begin with its little-endian byte
// order mark, as the Windows profile functions tell them apart; anything else is taken as UTF-8.
enum class IniEncoding : uint8_t { Utf8, Utf8WithMark, Utf16WithMark };

// A whole INI file kept line by line (as UTF-8), so that an unchanged document serialises to
// exactly the bytes it was parsed from.
struct IniDocument {
    IniEncoding encoding = IniEncoding::Utf8;
    LineBreak newline = LineBreak::Lf;  // used for added lines: CRLF when the file uses it
    std::vector<IniLine> lines;
};

// Never fails: any bytes give some document. In a UTF-16 file an odd last byte is dropped and an
// unpaired surrogate becomes U+FFFD.
IniDocument ParseIni(std::string_view bytes);
std::string SerializeIni(const IniDocument& document);

// The value of the first matching key in the first matching section (names compared without
// regard to ASCII case), trimmed, with one pair of matching surrounding quotes removed. Only
// lines starting with ";" are comments. Nothing when the section or the key is absent. In a UTF-16
// document, here and in IniSet, bytes of a name or value that are not UTF-8 count as U+FFFD, as
// the file stores them.
std::optional<std::string> IniGet(const IniDocument& document, std::string_view section,
                                  std::string_view key);

// Rewrites the line of the first matching key as key=value (the key spelt as the file has it), or
// adds the key at the end of its section, or appends the section after a blank line. Names and
// the value are cut at the first CR or LF so that no line can be injected. False, with the
// document unchanged, when a name cannot be written (empty, a key with "=" or starting with ";"
// or "[", a section name with "]").
bool IniSet(IniDocument& document, std::string_view section, std::string_view key,
            std::string_view value);

// The whole file as the readers below take it; nothing when it cannot be opened or read, is not a
// regular file, or is larger than a settings file may be (1 MiB).
std::optional<std::string> IniReadFile(const Path& file);

// The value as IniGet gives it, cut at a NUL byte and with invalid UTF-8 replaced by U+FFFD;
// `fallback` when the file cannot be read or the key is absent.
std::string IniReadString(const Path& file, std::string_view section, std::string_view key,
                          std::string_view fallback);

// The value read as a decimal integer with an optional sign, saturated at the int range; the
// digits end at the first other character, and a value without digits gives 0. `fallback` when
// the key is absent, its value is empty or the file cannot be read.
int IniReadInt(const Path& file, std::string_view section, std::string_view key, int fallback);

// Sets one value and replaces the file whole. A missing file is created, a missing folder is not.
// False when the file cannot be read or replaced (read-only included) or a name is refused.
bool IniWriteString(const Path& file, std::string_view section, std::string_view key,
                    std::string_view value);

}  // namespace launcher
