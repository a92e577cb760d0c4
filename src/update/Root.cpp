/*
 * Reads, writes and verifies roots, the documents that say which keys may sign what. A built-in
 * root is checked against its own keys by VerifyRootDocument; each later one goes through
 * VerifyNextRoot, which first counts signatures under the root before it and then parses. Both
 * parse with ReadRootText, which refuses a malformed line by its number and a root whose roles
 * could not reach their thresholds. Expiry is left to CheckRootIsCurrent, which neither verifier
 * calls, so an expired root can still serve as a link to a newer one.
 */
#include "update/Root.h"

#include <algorithm>

#include "platform/Signature.h"

namespace launcher {

namespace {

// A root is written by hand: the refusal names the line and what it should have held.
[[noreturn]] void UnreadableLine(int64_t number, std::string_view expected) {
    RefuseTrust(u"the server's root of trust cannot be read", u"không đọc được gốc tin cậy trên máy chủ",
                ": line " + std::to_string(number) + ": expected " + std::string(expected));
}

[[noreturn]] void DoesNotChain() {
    RefuseTrust(u"the server's root of trust does not follow the one this launcher trusts",
                u"gốc tin cậy trên máy chủ không nối tiếp gốc mà trình khởi chạy tin cậy");
}

// Null for a role this code does not know, which makes the reader skip the line instead of
// refusing the root.
Role* RoleNamed(Root& root, std::string_view name) {
    if (name == "root") return &root.root;
    if (name == "release") return &root.release;
    if (name == "timestamp") return &root.timestamp;
    return nullptr;
}

// The reader drops repeated keys, so the key count is one of distinct keys: two keys with a
// threshold of 3 could never be satisfied and are refused.
bool IsUsable(const Role& role) {
    return !role.keys.empty() && role.threshold >= 1 &&
           role.threshold <= static_cast<int>(role.keys.size());
}

void AddRole(std::string& text, std::string_view name, const Role& role) {
    for (const std::string& key : role.keys) text += "key\t" + std::string(name) + "\t" + ToHex(key) + "\n";
    text += "threshold\t" + std::string(name) + "\t" + std::to_string(role.threshold) + "\n";
}

// A floor of 0 means none and gets no line; written out, it would be refused on reading, which
// wants numbers above 0.
void AddFloors(std::string& text, std::string_view kind, const RootFloors& floors) {
    for (const auto& [name, number] : {std::pair{"release", floors.release}, std::pair{"timestamp", floors.timestamp}}) {
        if (number > 0) text += std::string(kind) + "\t" + name + "\t" + std::to_string(number) + "\n";
    }
}

// The floor a "floor" or "reset" line names: release or timestamp.
int64_t* FloorNamed(RootFloors& floors, std::string_view name) {
    if (name == "release") return &floors.release;
    if (name == "timestamp") return &floors.timestamp;
    return nullptr;
}

}  // namespace

std::string RootPath(int64_t version) { return "/content/root/" + std::to_string(version) + ".txt"; }

// Signatures cover exactly these bytes, so changing the order of lines or of a role's keys gives a
// text that earlier signatures do not fit.
std::string RootText(const Root& root) {
    std::string text = std::string(RootMagic) + "\n";
    text += "version\t" + std::to_string(root.version) + "\n";
    text += "expires\t" + std::to_string(root.expires) + "\n";
    AddRole(text, "root", root.root);
    AddRole(text, "release", root.release);
    AddRole(text, "timestamp", root.timestamp);
    // The default is left out, and the reader falls back to the same constant when the line is
    // absent. Changing that constant would change what such roots mean.
    if (root.timestampLife != DefaultTimestampLife) {
        text += "timestamp-life\t" + std::to_string(root.timestampLife) + "\n";
    }
    AddFloors(text, "floor", root.floors);
    AddFloors(text, "reset", root.resets);
    return text;
}

Root ReadRootText(std::string_view text) {
    Root root;
    // Records which roles have had a threshold line, so that a second one is refused even if it
    // repeats the same value.
    bool thresholds[3] = {false, false, false};
    // Starts at 0 apart from root.timestampLife, which already holds the default and so could not
    // show whether a line set it.
    int64_t life = 0;
    int64_t number = 1;
    int64_t spaced = 0;  // the first line with blanks where its first TAB should be
    const bool read = ForEachSignedLine(text, RootMagic, [&](std::string_view line) {
        ++number;
        const std::string_view kind = line.substr(0, line.find('\t'));
        if (kind == "version" || kind == "expires") {
            if (!ReadPositiveField(line, kind == "version" ? root.version : root.expires)) {
                UnreadableLine(number, std::string(kind) + "<TAB>a number above 0, once");
            }
        } else if (kind == "timestamp-life") {
            if (!ReadPositiveField(line, life)) UnreadableLine(number, "timestamp-life<TAB>SECONDS above 0, once");
        } else if (kind == "floor" || kind == "reset") {
            std::string_view fields[3];
            if (!SplitFields(line, fields)) UnreadableLine(number, std::string(kind) + "<TAB>ROLE<TAB>N");
            int64_t* floor = FloorNamed(kind == "floor" ? root.floors : root.resets, fields[1]);
            // An unknown role is skipped before its value is looked at, but a line that does not
            // split into its fields has already been refused.
            if (!floor) return;
            const int64_t value = ParseDecimal(fields[2]);
            // Zero is never stored, so a floor other than 0 means this role already had its line.
            if (*floor != 0 || value <= 0) {
                UnreadableLine(number, std::string(kind) + "<TAB>ROLE<TAB>a number above 0, once a role");
            }
            *floor = value;
        } else if (kind == "key" || kind == "threshold") {
            std::string_view fields[3];
            if (!SplitFields(line, fields)) UnreadableLine(number, std::string(kind) + "<TAB>ROLE<TAB>VALUE");
            Role* role = RoleNamed(root, fields[1]);
            if (!role) return;
            if (kind == "key") {
                std::string key = FromHex(fields[2]);
                if (key.size() != RawPublicKeySize) UnreadableLine(number, "key<TAB>ROLE<TAB>64 hex digits");
                // A key repeated within a role is ignored, so it neither helps to meet the
                // threshold nor counts toward MaxRoleKeys. The limit is tested just for new keys,
                // so a repeat is accepted even when the role is full.
                if (std::find(role->keys.begin(), role->keys.end(), key) == role->keys.end()) {
                    if (role->keys.size() == MaxRoleKeys) RefuseUnreadable(RootDocumentName, TooManyKeys);
                    role->keys.push_back(std::move(key));
                }
            } else {
                bool& seen = thresholds[role - &root.root];
                const int64_t value = ParseDecimal(fields[2]);
                // The upper bound keeps the cast to int in range. A threshold above the number of
                // keys still passes here, since key lines may follow; IsUsable compares the two
                // once every line is read.
                if (seen || value <= 0 || value > 1000) {
                    UnreadableLine(number, "threshold<TAB>ROLE<TAB>a number from 1 to 1000, once per role");
                }
                seen = true;
                role->threshold = static_cast<int>(value);
            }
        } else if (spaced == 0 && kind.find_first_of(" \r") != std::string_view::npos) {
            // In "version 3" typed with a blank there is no TAB, so the whole line becomes the
            // kind and matches nothing. It may be a legitimate unknown line, so its number is just
            // remembered, and reported if a required field turns out to be missing.
            spaced = number;
        }
    });
    if (!read) UnreadableLine(1, std::string(RootMagic) + " on the first line and a LF after every line");
    // Lines of other kinds are skipped, so a root written with blanks for TABs lacks its fields.
    const auto missing = [&](std::string_view expected) {
        // The earliest line with blanks is the likelier cause of a missing field, so it is named
        // in preference to the last line read.
        if (spaced > 0) UnreadableLine(spaced, "TAB between the fields, not blanks");
        UnreadableLine(number, expected);
    };
    if (root.version == 0) missing("a line version<TAB>N");
    if (root.expires == 0) missing("a line expires<TAB>SECONDS");
    for (const auto& [name, role] : {std::pair{"root", &root.root}, std::pair{"release", &root.release},
                                     std::pair{"timestamp", &root.timestamp}}) {
        if (!IsUsable(*role)) {
            missing(std::string("at least one line key<TAB>") + name + "<TAB>HEX, and no more than " +
                    "that many in threshold<TAB>" + name);
        }
    }
    if (life > 0) root.timestampLife = life;
    return root;
}

// The expiry second itself is already too late: with expires at 1000, 999 passes and 1000 is
// refused.
void CheckRootIsCurrent(const Root& root, int64_t now) {
    if (now >= root.expires) {
        RefuseTrust(u"the server's root of trust has expired: its operator must sign a new one",
                    u"gốc tin cậy trên máy chủ đã hết hạn: nhà vận hành cần ký gốc mới");
    }
}

Root VerifyRootDocument(std::string_view document) {
    const SignedDocument split = CutSignatures(document, RootDocumentName);
    // The keys to check against are in the text itself, so it has to be parsed before its
    // signatures are counted; nothing is returned until CheckSigners accepts them.
    Root root = ReadRootText(split.text);
    CheckSigners(split, root.root, RootDocumentName);
    return root;
}

Root VerifyNextRoot(const Root& trusted, std::string_view document) {
    const SignedDocument split = CutSignatures(document, RootDocumentName);
    // The keys the launcher trusts now must vouch for the new root before its text means anything.
    if (CountSigners(split, trusted.root) < trusted.root.threshold) DoesNotChain();
    Root next = ReadRootText(split.text);
    // Exactly one step: after version 4 only 5 is accepted, so a root can be neither repeated nor
    // skipped, even when the current keys signed it.
    if (next.version != trusted.version + 1) DoesNotChain();
    // And the new root's own keys, so that a root names no key that never agreed to it; when they
    // are the keys just counted, that count stands.
    if (!(next.root == trusted.root)) CheckSigners(split, next.root, RootDocumentName);
    return next;
}

}  // namespace launcher
