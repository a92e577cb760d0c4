// What the trust documents (the root, the timestamp and the release) share: UTF-8 text with one LF
// after each line, a first line naming the kind, lines of TAB-separated fields, then one signature
// line per signer (Ed25519 over every byte before the first of them):
//   signature<TAB>KEY<TAB>HEX     the signer's raw public key (64 hex digits), then the signature
//                                 (128 hex digits): checked once, against that key alone
//   signature<TAB>HEX             the older form, which names no key: tried against each key of the
//                                 role not yet counted
// A role names the keys that may sign a kind of document and how many of them must. A role has at
// most 16 keys and a document at most 16 signature lines, so that no document costs more than a
// few hundred checks however it was made.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Lines.h"
#include "services/Hashing.h"

namespace launcher {

// The keys of one role, each as its raw 32 bytes, and how many distinct ones must sign.
struct Role {
    std::vector<std::string> keys;
    int threshold = 1;

    bool operator==(const Role&) const = default;
};

inline constexpr size_t MaxRoleKeys = 16;
inline constexpr size_t MaxSignatures = 16;

// One signature line: the key it names (raw, empty in the older form) and the signature (raw).
struct DocumentSignature {
    std::string key;
    std::string signature;
};

// A document cut into the text its signatures cover and the signatures themselves.
struct SignedDocument {
    std::string_view text;
    std::vector<DocumentSignature> signatures;
};

// Cuts a document at its first signature line; null when it has none, when nothing comes before
// it, when a line after it is not a signature line of either form, or when it has more than
// MaxSignatures of them.
std::optional<SignedDocument> SplitSignatures(std::string_view document);

// How many distinct keys of `role` signed the document's text, counting no further than the
// role's threshold.
int CountSigners(const SignedDocument& document, const Role& role);

// `text` followed by a signature line for each private key (PEM), in the older form that every
// launcher reads. Throws std::runtime_error when a key cannot sign.
std::string AppendSignatures(std::string_view text, std::span<const std::string> privateKeyPems);

// The texts of refusals: the document is named in both languages, as "release" / "bản phát hành".
struct DocumentName {
    std::u16string_view english;
    std::u16string_view vietnamese;
};
inline constexpr DocumentName ReleaseDocumentName{u"release", u"bản phát hành"};
inline constexpr DocumentName TimestampDocumentName{u"timestamp", u"dấu thời gian"};
inline constexpr DocumentName RootDocumentName{u"root of trust", u"gốc tin cậy"};

// Throws the refusal for a document that cannot be read, with the reason when there is one.
struct UnreadableReason {
    std::u16string_view english;
    std::u16string_view vietnamese;
};
[[noreturn]] void RefuseUnreadable(DocumentName name, UnreadableReason reason = {});
inline constexpr UnreadableReason TooManyKeys{u"a role has more than 16 keys",
                                              u"một vai trò có quá 16 khoá"};

// The document cut at its signatures, or the unreadable refusal that says why it cannot be.
SignedDocument CutSignatures(std::string_view document, DocumentName name);

// The document's text once at least `role.threshold` distinct keys of the role signed it. Throws
// a refusal that names the document: unreadable, signed by no trusted key, or by too few.
std::string_view CheckSigners(std::string_view document, const Role& role, DocumentName name);
// The same for a document already cut.
void CheckSigners(const SignedDocument& document, const Role& role, DocumentName name);

// Throws a ShownError whose text is `english` or `vietnamese` followed by `detail`.
[[noreturn]] void RefuseTrust(std::u16string_view english, std::u16string_view vietnamese,
                              std::string_view detail = {});

// Pieces of the fields: a decimal number of at most 19 digits that fits in 63 bits (-1 when the
// text is not one, so every number a publisher may give reads back), and a line split at TAB
// into exactly `Count` fields (false for another number of them). Keys and signatures are hex
// (ToHex and FromHex in services/Hashing.h).
int64_t ParseDecimal(std::string_view text);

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

// Reads a line "KIND<TAB>N" into `slot`: false when N is not a number above 0, or the slot was
// set by an earlier line.
bool ReadPositiveField(std::string_view line, int64_t& slot);

// Calls `line` for each line of signed text, without its LF; false when the text does not end with
// LF or its first line is not `magic`, which is not passed on.
template <typename Visit>
bool ForEachSignedLine(std::string_view text, std::string_view magic, Visit line) {
    bool first = true;
    LineSplitter lines(text);
    for (std::string_view current; lines.Next(current);) {
        if (!lines.Ended()) return false;
        if (first) {
            if (current != magic) return false;
            first = false;
        } else {
            line(current);
        }
    }
    return !first;
}

}  // namespace launcher
