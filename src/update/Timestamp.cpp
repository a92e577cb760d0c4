/*
 * Writes the text of a timestamp, reads it back and decides whether it may still be used.
 * VerifyTimestamp checks the signatures before any field is read; its result then goes to
 * CheckTimestampIsCurrent, which weighs it against the clock, the highest version seen and the
 * longest life allowed.
 */
#include "update/Timestamp.h"

#include "services/Hashing.h"

namespace launcher {

namespace {

[[noreturn]] void Unreadable() { RefuseUnreadable(TimestampDocumentName); }

}  // namespace

std::string TimestampText(const Timestamp& timestamp) {
    std::string text = std::string(TimestampMagic) + "\n";
    text += "version\t" + std::to_string(timestamp.version) + "\n";
    text += "expires\t" + std::to_string(timestamp.expires) + "\n";
    text += "release\t" + std::to_string(timestamp.release.size) + "\t" + timestamp.release.sha256 + "\n";
    return text;
}

Timestamp ReadTimestampText(std::string_view text) {
    Timestamp timestamp;
    // -1 marks the release line as not yet seen, because 0 is a size ParseDecimal can give;
    // version and expires can use 0 for this, since ReadPositiveField refuses it.
    timestamp.release.size = -1;
    const bool read = ForEachSignedLine(text, TimestampMagic, [&](std::string_view line) {
        const std::string_view kind = line.substr(0, line.find('\t'));
        if (kind == "version" || kind == "expires") {
            if (!ReadPositiveField(line, kind == "version" ? timestamp.version : timestamp.expires)) Unreadable();
        } else if (kind == "release") {
            std::string_view fields[3];
            if (!SplitFields(line, fields) || timestamp.release.size >= 0) Unreadable();
            timestamp.release.size = ParseDecimal(fields[1]);
            timestamp.release.sha256 = fields[2];
            // The size later becomes the unsigned read limit for the kept release document, where
            // -1 would turn into a huge number.
            if (timestamp.release.size < 0 || timestamp.release.size > static_cast<int64_t>(ReleaseLimit) ||
                !IsSha256Digest(timestamp.release.sha256) || FromHex(fields[2]).empty()) {
                Unreadable();
            }
        }
    });
    if (!read || timestamp.version == 0 || timestamp.expires == 0 || timestamp.release.size < 0) {
        Unreadable();
    }
    return timestamp;
}

Timestamp VerifyTimestamp(std::string_view document, const Role& role) {
    return ReadTimestampText(CheckSigners(document, role, TimestampDocumentName));
}

void CheckTimestampIsCurrent(const Timestamp& timestamp, int64_t now, int64_t highestSeen, int64_t life) {
    // An equal version passes: a server offers the same timestamp to many runs until the next one
    // is signed.
    if (timestamp.version < highestSeen) {
        RefuseTrust(u"the server offers an older timestamp than this folder has seen",
                    u"máy chủ đưa ra dấu thời gian cũ hơn dấu thời gian thư mục này đã thấy");
    }
    if (now >= timestamp.expires) {
        RefuseTrust(u"the server's timestamp has expired: its operator must sign a new one",
                    u"dấu thời gian trên máy chủ đã hết hạn: nhà vận hành cần ký dấu mới");
    }
    // Compared as a difference, so an expiry near the largest number cannot overflow.
    if (timestamp.expires - now - TimestampClockSlack > life) {
        // With a life of 604800 seconds (7 days) and the slack of 86400, a timestamp with 691200
        // seconds left passes and one with 691201 is refused.
        RefuseTrust(u"the server's timestamp lasts longer than its root of trust allows",
                    u"dấu thời gian trên máy chủ có hạn dài hơn gốc tin cậy cho phép");
    }
}

}  // namespace launcher
