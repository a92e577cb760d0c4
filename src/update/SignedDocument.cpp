/*
 * Cuts a signed document into the text its signatures cover and the signatures, counts the
 * distinct role keys that verify, and turns what is wrong into a ShownError in English and
 * Vietnamese. Both cutting functions go through Cut; CheckSigners then compares the count with the
 * role's threshold. The texts handed back are views into the caller's document, which has to
 * outlive them.
 */
#include "update/SignedDocument.h"

#include <charconv>
#include <set>

#include "platform/Signature.h"
#include "services/Errors.h"
#include "platform/Utf.h"

namespace launcher {

namespace {

constexpr std::string_view SignatureField = "signature\t";

WideString Joined(std::initializer_list<std::u16string_view> parts) {
    WideString text;
    for (const std::u16string_view part : parts) text += part;
    return text;
}

}  // namespace

namespace {

enum class CutFault { None, NoSignature, BadLine, TooMany };

// Fills `split` as it reads, so after a fault it holds the lines before the bad one; both callers
// then drop it.
CutFault Cut(std::string_view document, SignedDocument& split) {
    // The signed text ends where the first signature line begins.
    const size_t found = document.find("\nsignature\t");
    if (found == std::string_view::npos) return CutFault::NoSignature;
    // The LF before the signature line stays in the text: in "a\nsignature\t..." the match is at 1
    // and the cut at 2, leaving "a\n". Without that LF the bytes would not be those
    // AppendSignatures signed.
    const size_t at = found + 1;
    split = {document.substr(0, at), {}};
    LineSplitter lines(document.substr(at));
    for (std::string_view line; lines.Next(line);) {
        // Tested before the line is parsed, so a 17th line gives TooMany whatever it holds.
        if (split.signatures.size() == MaxSignatures) return CutFault::TooMany;
        if (!line.starts_with(SignatureField)) return CutFault::BadLine;
        line.remove_prefix(SignatureField.size());
        DocumentSignature signature;
        const size_t tab = line.find('\t');
        // Without a TAB the key stays empty, which tells CountSigners to try the role's keys in
        // turn.
        if (tab != std::string_view::npos) {
            signature.key = FromHex(line.substr(0, tab));
            if (signature.key.size() != RawPublicKeySize) return CutFault::BadLine;
            line.remove_prefix(tab + 1);
        }
        signature.signature = FromHex(line);
        if (signature.signature.size() != SignatureSize) return CutFault::BadLine;
        split.signatures.push_back(std::move(signature));
    }
    return CutFault::None;
}

}  // namespace

std::optional<SignedDocument> SplitSignatures(std::string_view document) {
    SignedDocument split;
    if (Cut(document, split) != CutFault::None) return std::nullopt;
    return split;
}

SignedDocument CutSignatures(std::string_view document, DocumentName name) {
    SignedDocument split;
    const CutFault fault = Cut(document, split);
    if (fault == CutFault::TooMany) RefuseUnreadable(name, {u"it has more than 16 signatures", u"có quá 16 chữ ký"});
    if (fault != CutFault::None) RefuseUnreadable(name);
    return split;
}

int CountSigners(const SignedDocument& document, const Role& role) {
    // Each signature counts for one key at most: the key it names, else the first key of the role
    // not yet counted that verifies it. Counting stops at the threshold.
    std::set<std::string_view> signers;
    for (const DocumentSignature& signature : document.signatures) {
        if (static_cast<int>(signers.size()) >= role.threshold) break;
        for (const std::string& key : role.keys) {
            // The set compares key bytes, so a key listed twice in the role still counts once:
            // with keys A, A, B and a threshold of 2, two signatures by A give 1.
            if (signers.contains(key) || (!signature.key.empty() && signature.key != key)) continue;
            if (VerifyRawSignature(key, document.text, signature.signature)) {
                signers.insert(key);
                break;
            }
        }
    }
    return static_cast<int>(signers.size());
}

// Each signature covers `text` alone, not the lines added before it, so the order of the keys does
// not matter. `text` has to end with LF: otherwise the first signature line runs on from the last
// line and Cut does not find it.
std::string AppendSignatures(std::string_view text, std::span<const std::string> privateKeyPems) {
    std::string document(text);
    for (const std::string& pem : privateKeyPems) {
        document += std::string(SignatureField) + ToHex(SignMessage(pem, text)) + "\n";
    }
    return document;
}

void RefuseUnreadable(DocumentName name, UnreadableReason reason) {
    const bool given = !reason.english.empty();
    RefuseTrust(Joined({u"the server's ", name.english, u" cannot be read", given ? u": " : u"", reason.english}),
                Joined({u"không đọc được ", name.vietnamese, u" trên máy chủ", given ? u": " : u"",
                        reason.vietnamese}));
}

std::string_view CheckSigners(std::string_view document, const Role& role, DocumentName name) {
    const SignedDocument split = CutSignatures(document, name);
    CheckSigners(split, role, name);
    return split.text;
}

void CheckSigners(const SignedDocument& document, const Role& role, DocumentName name) {
    const int signers = CountSigners(document, role);
    if (signers == 0) {
        RefuseTrust(Joined({u"the server's ", name.english, u" is not signed by a trusted key"}),
                    Joined({name.vietnamese, u" trên máy chủ không được ký bằng khoá tin cậy"}));
    }
    if (signers < role.threshold) {
        const std::string count = ": " + std::to_string(signers) + " / " + std::to_string(role.threshold);
        RefuseTrust(Joined({u"the server's ", name.english, u" has too few trusted signatures"}),
                    Joined({name.vietnamese, u" trên máy chủ có quá ít chữ ký tin cậy"}), count);
    }
}

void RefuseTrust(std::u16string_view english, std::u16string_view vietnamese, std::string_view detail) {
    const WideString shown = ToWide(detail);
    throw ShownError({WideString(english) + shown, WideString(vietnamese) + shown});
}

// A slot of 0 means "not set yet", so a value of 0 is refused; a refused line leaves the slot as
// it was. The kind is not looked at here: the caller picks the slot by it.
bool ReadPositiveField(std::string_view line, int64_t& slot) {
    std::string_view fields[2];
    const int64_t value = SplitFields(line, fields) ? ParseDecimal(fields[1]) : -1;
    if (value <= 0 || slot != 0) return false;
    slot = value;
    return true;
}

int64_t ParseDecimal(std::string_view text) {
    int64_t value = -1;
    if (text.empty() || text.size() > 19) return -1;
    // Parsing stops without an error at the first character that is no digit, so the end test is
    // what refuses "12a". The length test alone is not enough: 9999999999999999999 has 19 digits
    // and is refused here as out of range.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return -1;
    return value;
}

}  // namespace launcher
