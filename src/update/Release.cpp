#include "update/Release.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <stdexcept>

#include "platform/Signature.h"
#include "services/Errors.h"
#include "services/GameFolder.h"
#include "services/HttpClient.h"
#include "services/SmallFiles.h"
#include "services/Text.h"
#include "update/Progress.h"
#include "update/ReleaseKeys.h"

namespace launcher {

namespace {

constexpr std::string_view SignatureField = "signature\t";

[[noreturn]] void Refuse(std::u16string_view english, std::u16string_view vietnamese,
                         std::string_view detail = {}) {
    const WideString shown = ToWide(detail);
    throw ShownError({WideString(english) + shown, WideString(vietnamese) + shown});
}

[[noreturn]] void Unreadable() {
    Refuse(u"the server's release document cannot be read",
           u"không đọc được tài liệu phát hành trên máy chủ");
}

// A decimal number of at most 18 digits, nothing else; -1 when the text is not one.
int64_t ParseNumber(std::string_view text) {
    int64_t value = -1;
    if (text.empty() || text.size() > 18) return -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return -1;
    return value;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes of lower-case hexadecimal text; empty when it is not that.
std::string FromHex(std::string_view hex) {
    std::string bytes;
    if (hex.size() % 2 != 0) return bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexValue(hex[i]), low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0) return {};
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

std::string ToHex(std::string_view bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const unsigned char c : bytes) {
        hex += Digits[c >> 4];
        hex += Digits[c & 15];
    }
    return hex;
}

// Splits a line at TAB into exactly `count` fields; false when it has another number of them.
template <size_t Count>
bool SplitFields(std::string_view line, std::string_view (&fields)[Count]) {
    for (size_t i = 0; i < Count; ++i) {
        const size_t tab = line.find('\t');
        if (i + 1 == Count) {
            if (tab != std::string_view::npos) return false;
            fields[i] = line;
        } else {
            if (tab == std::string_view::npos) return false;
            fields[i] = line.substr(0, tab);
            line.remove_prefix(tab + 1);
        }
    }
    return true;
}

}  // namespace

Release ReadReleaseText(std::string_view text) {
    Release release;
    bool first = true;
    while (!text.empty()) {
        const size_t lf = text.find('\n');
        if (lf == std::string_view::npos) Unreadable();  // every signed line ends with LF
        const std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf + 1);
        if (first) {
            if (line != ReleaseMagic) Unreadable();
            first = false;
            continue;
        }
        const std::string_view kind = line.substr(0, line.find('\t'));
        if (kind == "release" || kind == "expires") {
            std::string_view fields[2];
            const int64_t value = SplitFields(line, fields) ? ParseNumber(fields[1]) : -1;
            int64_t& slot = kind == "release" ? release.number : release.expires;
            if (value <= 0 || slot != 0) Unreadable();
            slot = value;
        } else if (kind == "file") {
            std::string_view fields[4];
            if (!SplitFields(line, fields) || fields[1].empty()) Unreadable();
            ListedFile listed;
            listed.size = ParseNumber(fields[2]);
            listed.sha256 = fields[3];
            if (listed.size < 0 || !IsSha256Digest(listed.sha256) || FromHex(listed.sha256).empty() ||
                !release.files.emplace(std::string(fields[1]), std::move(listed)).second) {
                Unreadable();
            }
        }
    }
    if (first || release.number == 0) Unreadable();
    return release;
}

namespace {

constexpr char AcceptedReleaseName[] = ".launcher/release";

}  // namespace

const ListedFile* Release::Find(std::string_view path) const {
    const auto found = files.find(path);
    return found == files.end() ? nullptr : &found->second;
}

std::string WriteRelease(const Release& release, std::string_view privateKeyPem) {
    const std::string text = ReleaseText(release);
    return text + std::string(SignatureField) + ToHex(SignMessage(privateKeyPem, text)) + "\n";
}

std::string ReleaseText(const Release& release) {
    std::string text = std::string(ReleaseMagic) + "\n";
    text += "release\t" + std::to_string(release.number) + "\n";
    if (release.expires > 0) text += "expires\t" + std::to_string(release.expires) + "\n";
    for (const auto& [path, listed] : release.files) {
        text += "file\t" + path + "\t" + std::to_string(listed.size) + "\t" + listed.sha256 + "\n";
    }
    return text;
}

Release VerifyRelease(std::string_view document, std::span<const std::string_view> keys) {
    // The signature is the last line; everything before it is what was signed.
    std::string_view rest = document;
    if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
    const size_t lineStart = rest.rfind('\n');
    if (lineStart == std::string_view::npos) Unreadable();
    const std::string_view signedPart = document.substr(0, lineStart + 1);
    std::string_view line = rest.substr(lineStart + 1);
    if (line.substr(0, SignatureField.size()) != SignatureField) Unreadable();
    line.remove_prefix(SignatureField.size());
    const std::string signature = FromHex(line);
    bool trusted = false;
    for (const std::string_view key : keys) {
        if (VerifySignature(key, signedPart, signature)) {
            trusted = true;
            break;
        }
    }
    if (!trusted) {
        Refuse(u"the server's release is not signed by a trusted key",
               u"bản phát hành trên máy chủ không được ký bằng khoá tin cậy");
    }
    return ReadReleaseText(signedPart);
}

int64_t ReleaseNumberOf(std::string_view document) {
    constexpr std::string_view Field = "\nrelease\t";
    const size_t at = document.find(Field);
    if (at == std::string_view::npos) return 0;
    std::string_view value = document.substr(at + Field.size());
    value = value.substr(0, value.find('\n'));
    return std::max<int64_t>(ParseNumber(value), 0);
}

void CheckReleaseIsCurrent(const Release& release, int64_t now, int64_t highestAccepted) {
    if (release.number < highestAccepted) {
        Refuse(u"the server offers an older release than this folder has",
               u"máy chủ đưa ra bản phát hành cũ hơn bản thư mục này đã có");
    }
    if (release.expires > 0 && now >= release.expires) {
        Refuse(u"the server's release has expired", u"bản phát hành trên máy chủ đã hết hạn");
    }
}

std::optional<Release> ReadRelease(WideView base, bool allowUnsigned) {
    const std::span<const std::string_view> keys = TrustedReleaseKeys();
    if (keys.empty()) return std::nullopt;
    std::string document;
    try {
        document = HttpGetText(base, ReleaseDocumentPath, ReleaseLimit, {.stop = &StopRequested});
    } catch (const HttpError& e) {
        if (e.status != 404) throw;
        if (allowUnsigned) return std::nullopt;
        // An address with no game at all says so, rather than that its game is unsigned.
        HttpGetStream(base, "/content/content-index.txt", [](const char*, size_t) { return false; },
                      {.stop = &StopRequested});
        Refuse(u"the server's release is not signed", u"bản phát hành trên máy chủ chưa được ký");
    }
    Release release = VerifyRelease(document, keys);
    CheckReleaseIsCurrent(release, static_cast<int64_t>(std::time(nullptr)), HighestAcceptedRelease());
    return release;
}

int64_t HighestAcceptedRelease() {
    std::string text = Trim(ReadFileUpTo(GameFolder / AcceptedReleaseName, 64));
    const int64_t number = ParseNumber(text);
    return number > 0 ? number : 0;
}

void KeepAcceptedRelease(int64_t number) {
    if (number <= HighestAcceptedRelease()) return;
    // A number that cannot be kept only weakens the next run's check; the run itself goes on.
    WriteFileAtomicBeneath(GameFolder, AcceptedReleaseName, std::to_string(number) + "\n");
}

ListedBodyCheck::ListedBodyCheck(const ListedFile& listed, std::string_view path)
    : listed_(listed), path_(path) {}

void ListedBodyCheck::Add(const char* data, size_t size) {
    received_ += static_cast<int64_t>(size);
    if (received_ > listed_.size) ThrowNotAsReleased(path_);
    hasher_.Update(data, size);
}

void ListedBodyCheck::Finish() {
    if (received_ != listed_.size || hasher_.FinishHex() != listed_.sha256) {
        ThrowNotAsReleased(path_);
    }
}

std::string FetchListedText(WideView base, std::string_view path, const ListedFile& listed) {
    ListedBodyCheck check(listed, path);
    std::string text;
    try {
        HttpGetStream(
            base, path,
            [&](const char* data, size_t size) {
                check.Add(data, size);
                text.append(data, size);
                return true;
            },
            {.limit = static_cast<uint64_t>(listed.size), .stop = &StopRequested});
    } catch (const HttpError& e) {
        if (e.status != 404) throw;
        ThrowNotAsReleased(path);
    }
    check.Finish();
    return text;
}

void ThrowNotAsReleased(std::string_view path) {
    Refuse(u"the server's files do not match its signed release: ",
           u"tệp trên máy chủ không khớp với bản phát hành đã ký: ", path);
}

}  // namespace launcher
