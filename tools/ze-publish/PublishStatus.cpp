/*
 * Builds the text report on a published tree, reading files and changing none. StatusReport goes
 * from the newest root to the timestamp, then to the release that timestamp announces, and last to
 * the history. Each step uses what the one before found: the root gives the keys and thresholds
 * that signatures are counted against, and the timestamp gives the digest that picks the announced
 * release. Warnings are gathered along the way and printed at the end, so a damaged part adds a
 * line instead of ending the report.
 */
#include "ze-publish/PublishStatus.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Lines.h"
#include "services/Hashing.h"
#include "services/SmallFiles.h"
#include "update/Release.h"
#include "update/Root.h"
#include "update/Timestamp.h"
#include "ze-publish/PublishTrust.h"
#include "ze-publish/PublishVerify.h"

namespace launcher::publish {

namespace {

constexpr int64_t Day = 86400;
// An expiry this close is worth a warning; the timestamp, re-signed daily for a life of a week,
// only when it has gone unsigned for days.
constexpr int64_t WarnDays = 14;
constexpr int64_t WarnTimestampDays = 2;

// Formats in UTC through gmtime_r, so the report reads the same whatever the time zone of the
// machine. The text takes 20 characters for a four-digit year, well within the buffer.
std::string Date(int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

}  // namespace

// An expiry equal to `now` already counts as expired. Days are whole days rounded down: 129600
// seconds ahead gives "1 day left", and anything under 86400 gives "0 days left".
std::string ExpiryText(int64_t expires, int64_t now) {
    if (expires <= 0) return "never expires";
    if (expires <= now) return "expired " + Date(expires);
    const int64_t days = (expires - now) / Day;
    return "expires " + Date(expires) + ", " + std::to_string(days) + (days == 1 ? " day left" : " days left");
}

namespace {

// The keys a root's lines name for roles no launcher reads: a misspelt role leaves its key unused.
std::vector<std::string> KeysOfNoRole(const std::string& document) {
    std::vector<std::string> found;
    const std::optional<SignedDocument> split = SplitSignatures(document);
    // A root that has no signatures to split off is scanned whole, so its key lines are still
    // looked at.
    ForEachLine(split ? split->text : std::string_view(document), [&](std::string_view line) {
        std::string_view fields[3];
        // Returning here only skips the line: other kinds of line, and key lines that do not split
        // into three fields, are passed over.
        if (!line.starts_with("key\t") || !SplitFields(line, fields)) return;
        if (fields[1] != "root" && fields[1] != "release" && fields[1] != "timestamp") {
            found.push_back("key " + KeyId(FromHex(fields[2])) + " names the role \"" + std::string(fields[1]) +
                            "\", which no launcher reads");
        }
    });
    return found;
}

// The keys of `role` that signed `document`, and how many of its signatures none of them made.
std::pair<std::vector<std::string>, int> Signers(std::string_view document, const Role& role) {
    std::vector<std::string> signers;
    const std::optional<SignedDocument> split = SplitSignatures(document);
    if (!split) return {};
    // Each key is tried as a role of its own with a threshold of 1, because CountSigners gives a
    // number and not which keys signed.
    for (const std::string& key : role.keys) {
        if (CountSigners(*split, Role{{key}, 1}) == 1) signers.push_back(KeyId(key));
    }
    // Signatures left over after the role's own signers: 3 signatures with 2 keys of the role
    // found gives 1. The result is held at 0 or above.
    const int strangers = static_cast<int>(split->signatures.size()) - static_cast<int>(signers.size());
    return {signers, std::max(strangers, 0)};
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text.empty() ? "none" : text;
}

}  // namespace

std::string StatusReport(const Path& out, int64_t now) {
    std::string text;
    std::vector<std::string> warnings;
    const auto line = [&](const std::string& part) { text += part + "\n"; };
    // Zero or less means no expiry and gives no warning. The limit itself is not yet close: with
    // 14 days, an expiry exactly 1209600 seconds ahead stays silent and one second less warns.
    const auto soon = [&](int64_t expires, int64_t days, const std::string& what) {
        if (expires <= 0) return;
        if (expires <= now) warnings.push_back(what + " has expired: launchers refuse it");
        else if (expires - now < days * Day) warnings.push_back(what + " " + ExpiryText(expires, now));
    };

    const ServedRoots served = ReadServedRoots(out);
    std::optional<Root> root;
    if (served.chain.empty()) {
        line("root: none served");
    } else {
        // The last root of the chain is the one whose keys, thresholds and expiry the rest of the
        // report is measured by. Without any root, signatures are not judged at all.
        root = served.chain.back();
        line("root " + std::to_string(root->version) + " (content/root/" + std::to_string(root->version) + ".txt), " +
             ExpiryText(root->expires, now));
        for (const auto& [name, role] : {std::pair{"root", &root->root}, std::pair{"release", &root->release},
                                         std::pair{"timestamp", &root->timestamp}}) {
            std::vector<std::string> ids;
            for (const std::string& key : role->keys) ids.push_back(KeyId(key));
            char head[64];
            // The role name is padded to ten characters so that the three lines align, as in "
            // release    2 of 3: " followed by the key ids.
            std::snprintf(head, sizeof head, "  %-10s %d of %zu: ", name, role->threshold, role->keys.size());
            // The keys earlier roots gave the role and this one no longer does: revoked.
            std::vector<std::string> revoked;
            // The chain includes the newest root itself, which adds nothing here since its keys
            // are all in `role`. A key that several earlier roots named is listed once.
            for (const Root& earlier : served.chain) {
                // `name` is a plain character pointer, so one side is made a std::string to
                // compare the letters and not the addresses.
                const Role& before = name == std::string("root") ? earlier.root
                                     : name == std::string("release") ? earlier.release
                                                                       : earlier.timestamp;
                for (const std::string& key : before.keys) {
                    const std::string id = KeyId(key);
                    if (std::find(role->keys.begin(), role->keys.end(), key) == role->keys.end() &&
                        std::find(revoked.begin(), revoked.end(), id) == revoked.end()) {
                        revoked.push_back(id);
                    }
                }
            }
            line(head + Joined(ids) + (revoked.empty() ? "" : "; revoked: " + Joined(revoked)));
        }
        soon(root->expires, WarnDays, "root " + std::to_string(root->version));
        // The parsed Root holds keys by the three known roles, so the text is read again to find
        // key lines that name another role.
        const std::string document = ReadFileUpTo(FileOf(out, RootPath(root->version)), RootLimit);
        for (const std::string& unused : KeysOfNoRole(document)) warnings.push_back(unused);
    }
    if (!served.broken.empty()) {
        // Relies on `unreachable` holding at least one version whenever `broken` has a reason;
        // front() on an empty list is undefined.
        warnings.push_back("content/root/" + std::to_string(served.unreachable.front()) +
                           ".txt does not follow: launchers refuse it (" + served.broken + ")");
    }

    const std::vector<PublishedRelease> history = ReadHistory(out);
    const std::string stamp = ReadFileUpTo(FileOf(out, TimestampPath), TimestampLimit);
    // Stays empty unless the timestamp parses. No release then matches it below, so none is
    // described as announced, and a history with entries ends in the warning that the timestamp
    // does not name the newest.
    std::string announced;
    if (stamp.empty()) {
        line("timestamp: none served");
    } else if (const std::optional<SignedDocument> split = SplitSignatures(stamp)) {
        try {
            const Timestamp timestamp = ReadTimestampText(split->text);
            announced = timestamp.release.sha256;
            // Zero stands for a digest the history does not have and prints as "(unknown)";
            // ReadHistory drops entries numbered 0 or less, so it cannot clash with a real number.
            int64_t number = 0;
            for (const PublishedRelease& release : history) {
                if (release.document.sha256 == announced) number = release.number;
            }
            std::string signers;
            if (root) {
                const auto [ids, strangers] = Signers(stamp, root->timestamp);
                signers = ", signed by " + Joined(ids);
                if (strangers > 0) warnings.push_back("the timestamp carries a signature by a key no role uses");
                // Only signers from the role count towards the threshold: with a threshold of 2,
                // one role key and one stranger still fall short.
                if (static_cast<int>(ids.size()) < root->timestamp.threshold) {
                    warnings.push_back("the timestamp has too few signatures of the timestamp keys: launchers refuse it");
                }
            }
            line("timestamp " + std::to_string(timestamp.version) + ", " + ExpiryText(timestamp.expires, now) +
                 signers + ", announces release " + (number > 0 ? std::to_string(number) : std::string("(unknown)")));
            soon(timestamp.expires, WarnTimestampDays, "the timestamp");
        } catch (const std::exception& e) {
            line(std::string("timestamp: unreadable: ") + e.what());
            warnings.push_back("the timestamp cannot be read: launchers refuse it");
        }
    }

    std::vector<std::string> kept, pruned;
    for (const PublishedRelease& release : history) {
        // A release whose document no longer reads from its object is listed as pruned. The
        // history line outlives the object, which is how its number is still known.
        const std::optional<Release> read = PublishedReleaseOf(out, release.document);
        (read ? kept : pruned).push_back(std::to_string(release.number));
        if (!read || release.document.sha256 != announced) continue;
        std::string signers;
        if (root) {
            // PublishedReleaseOf gives the parsed release without its signatures, so the signed
            // document is read again to count them.
            const std::string document = ReadFileUpTo(FileOf(out, ObjectPath(release.document.sha256)), ReleaseLimit);
            const auto [ids, strangers] = Signers(document, root->release);
            signers = ", signed by " + Joined(ids);
            if (strangers > 0) warnings.push_back("release " + std::to_string(release.number) + " carries a signature by a key no role uses");
            if (static_cast<int>(ids.size()) < root->release.threshold) {
                warnings.push_back("release " + std::to_string(release.number) +
                                   " has too few signatures of the release keys: launchers refuse it");
            }
        }
        line("release " + std::to_string(release.number) + " (announced), " + ExpiryText(read->expires, now) + signers +
             ", " + std::to_string(read->files.size()) + " documents");
        soon(read->expires, WarnDays, "release " + std::to_string(release.number));
    }
    line("releases kept: " + Joined(kept) + (pruned.empty() ? "" : "; pruned: " + Joined(pruned)));
    // The history is in publishing order, so its last entry is the newest release. This catches a
    // release signed without a new timestamp, and also a missing or unreadable timestamp.
    if (!history.empty() && history.back().document.sha256 != announced) {
        warnings.push_back("release " + std::to_string(history.back().number) +
                           " is published but the timestamp does not name it: ze-publish --timestamp KEY OUT");
    }

    line(warnings.empty() ? "warnings: none" : "warnings:");
    for (const std::string& warning : warnings) line("  " + warning);
    return text;
}

}  // namespace launcher::publish
