/*
 * Turns a release between its line-based text and the Release struct, and holds fetched documents
 * to the size and digest it lists. VerifyRelease parses the text CheckSigners returns, so the
 * signature check comes before any field is read. Age and expiry are a separate step,
 * CheckReleaseIsCurrent, which verifying does not run. byDigest is not part of the text: it is
 * false after parsing and, once set, decides both where documents are fetched and whether they are
 * kept.
 */
#include "update/Release.h"

#include <algorithm>
#include <optional>

#include "services/Errors.h"
#include "services/HttpClient.h"
#include "update/KeptDocuments.h"
#include "update/Progress.h"

namespace launcher {

namespace {

[[noreturn]] void Unreadable() { RefuseUnreadable(ReleaseDocumentName); }

}  // namespace

Release ReadReleaseText(std::string_view text) {
    Release release;
    const bool read = ForEachSignedLine(text, ReleaseMagic, [&](std::string_view line) {
        const std::string_view kind = line.substr(0, line.find('\t'));
        if (kind == "release" || kind == "expires") {
            if (!ReadPositiveField(line, kind == "release" ? release.number : release.expires)) Unreadable();
        } else if (kind == "withdraw") {
            std::string_view fields[2];
            if (!SplitFields(line, fields) || fields[1].empty()) Unreadable();
            // A set, so a path withdrawn twice collapses into one entry, whereas a repeated "file"
            // path refuses the document.
            release.withdrawn.emplace(fields[1]);
        } else if (kind == "file") {
            std::string_view fields[4];
            if (!SplitFields(line, fields) || fields[1].empty()) Unreadable();
            ListedFile listed;
            listed.size = ParseDecimal(fields[2]);
            listed.sha256 = fields[3];
            // An empty document (size 0) may be listed; a negative size may not. The emplace stays
            // last because it moves `listed` away, and its `second` is false when the path was
            // already listed, so two listings can't compete for one path.
            if (listed.size < 0 || !IsSha256Digest(listed.sha256) || FromHex(listed.sha256).empty() ||
                !release.files.emplace(std::string(fields[1]), std::move(listed)).second) {
                Unreadable();
            }
        }
    });
    // Zero marks a number that no line set. A missing expiry is let through and stays 0.
    if (!read || release.number == 0) Unreadable();
    return release;
}

const ListedFile* Release::Find(std::string_view path) const {
    // The map's transparent comparison looks up the view without building a string. The result
    // points into `files`, so it lasts no longer than the release and that entry.
    const auto found = files.find(path);
    return found == files.end() ? nullptr : &found->second;
}

std::string ObjectPath(std::string_view digest) {
    return "/content/objects/" + std::string(digest.substr(0, 2)) + "/" + std::string(digest);
}

std::string ServedPath(const Release* release, std::string_view path, std::string_view digest) {
    return release && release->byDigest ? ObjectPath(digest) : std::string(path);
}

std::string WriteRelease(const Release& release, std::span<const std::string> privateKeyPems) {
    return AppendSignatures(ReleaseText(release), privateKeyPems);
}

// Map and set iterate in sorted order, so equal releases give identical bytes to sign, whatever
// order their files were added in.
std::string ReleaseText(const Release& release) {
    std::string text = std::string(ReleaseMagic) + "\n";
    text += "release\t" + std::to_string(release.number) + "\n";
    // No expiry is written as no line, which reads back as 0.
    if (release.expires > 0) text += "expires\t" + std::to_string(release.expires) + "\n";
    for (const auto& [path, listed] : release.files) {
        text += "file\t" + path + "\t" + std::to_string(listed.size) + "\t" + listed.sha256 + "\n";
    }
    for (const std::string& path : release.withdrawn) text += "withdraw\t" + path + "\n";
    return text;
}

Release VerifyRelease(std::string_view document, const Role& role) {
    return ReadReleaseText(CheckSigners(document, role, ReleaseDocumentName));
}

int64_t ReleaseNumberOf(std::string_view document) {
    // The leading newline ties the match to the start of a line: in "#ZE-RELEASE 1\nrelease\t42\n"
    // the value that follows is "42", while "release" inside a path is passed over.
    constexpr std::string_view Field = "\nrelease\t";
    const size_t at = document.find(Field);
    if (at == std::string_view::npos) return 0;
    std::string_view value = document.substr(at + Field.size());
    value = value.substr(0, value.find('\n'));
    return std::max<int64_t>(ParseDecimal(value), 0);
}

void CheckReleaseIsCurrent(const Release& release, int64_t now, int64_t highestAccepted) {
    // An equal number passes, so the release a folder already has can be checked again: with 7
    // accepted, 6 is refused, 7 and 8 are not.
    if (release.number < highestAccepted) {
        RefuseTrust(u"the server offers an older release than this folder has",
                    u"máy chủ đưa ra bản phát hành cũ hơn bản thư mục này đã có");
    }
    if (release.expires > 0 && now >= release.expires) {
        RefuseTrust(u"the server's release has expired", u"bản phát hành trên máy chủ đã hết hạn");
    }
}

// Holds `listed` by reference, so the listing must outlive the check; the path is copied.
ListedBodyCheck::ListedBodyCheck(const ListedFile& listed, std::string_view path)
    : listed_(listed), path_(path) {}

void ListedBodyCheck::Add(const char* data, size_t size) {
    received_ += static_cast<int64_t>(size);
    // Tested before hashing: with 10 bytes listed, chunks of 6 and 5 make 11 and the second one
    // throws unhashed.
    if (received_ > listed_.size) ThrowNotAsReleased(path_);
    hasher_.Update(data, size);
}

void ListedBodyCheck::Finish() {
    if (received_ != listed_.size || hasher_.FinishHex() != listed_.sha256) {
        ThrowNotAsReleased(path_);
    }
}

std::string FetchListedText(WideView base, const Release& release, std::string_view path,
                            const ListedFile& listed) {
    std::string text;
    const auto take = [&text](const char* data, size_t size) { text.append(data, size); };
    // Only a document the release itself lists is kept: the release document, fetched under a
    // stand-in before it is verified, is kept by the trust's own files.
    const bool keep = release.byDigest && release.Find(path) != nullptr;
    // A kept copy answers without any request; otherwise the body is downloaded, checked and then
    // kept.
    if (keep && FeedKeptDocument(listed, take)) return text;
    std::optional<KeptDocumentWriter> kept;
    if (keep) kept.emplace(listed);
    ListedBodyCheck check(listed, path);
    try {
        HttpGetStream(
            base, ServedPath(&release, path, listed.sha256),
            [&](const char* data, size_t size) {
                // The check goes first, as it throws on surplus bytes before they reach the kept
                // copy or the text.
                check.Add(data, size);
                if (kept) kept->Add(data, size);
                take(data, size);
                return true;
            },
            {.limit = static_cast<uint64_t>(listed.size), .stop = &StopRequested, .shownAs = path});
    } catch (const HttpError& e) {
        // A listed document must exist, so 404 counts as a mismatch with the release; other HTTP
        // errors pass through unchanged.
        if (e.status != 404) throw;
        ThrowNotAsReleased(path);
    }
    // Must precede Keep: a short or altered body throws here and is not kept.
    check.Finish();
    if (kept) kept->Keep(release);
    return text;
}

void ThrowNotAsReleased(std::string_view path) {
    RefuseTrust(u"the server's files do not match its signed release: ",
                u"tệp trên máy chủ không khớp với bản phát hành đã ký: ", path);
}

}  // namespace launcher
