#include "update/Root.h"

#include <algorithm>

#include "platform/Signature.h"

namespace launcher {

namespace {

[[noreturn]] void Unreadable() { RefuseUnreadable(RootDocumentName); }

[[noreturn]] void DoesNotChain() {
    RefuseTrust(u"the server's root of trust does not follow the one this launcher trusts",
                u"gốc tin cậy trên máy chủ không nối tiếp gốc mà trình khởi chạy tin cậy");
}

Role* RoleNamed(Root& root, std::string_view name) {
    if (name == "root") return &root.root;
    if (name == "release") return &root.release;
    if (name == "timestamp") return &root.timestamp;
    return nullptr;
}

bool IsUsable(const Role& role) {
    return !role.keys.empty() && role.threshold >= 1 &&
           role.threshold <= static_cast<int>(role.keys.size());
}

void AddRole(std::string& text, std::string_view name, const Role& role) {
    for (const std::string& key : role.keys) text += "key\t" + std::string(name) + "\t" + ToHex(key) + "\n";
    text += "threshold\t" + std::string(name) + "\t" + std::to_string(role.threshold) + "\n";
}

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

std::string RootText(const Root& root) {
    std::string text = std::string(RootMagic) + "\n";
    text += "version\t" + std::to_string(root.version) + "\n";
    text += "expires\t" + std::to_string(root.expires) + "\n";
    AddRole(text, "root", root.root);
    AddRole(text, "release", root.release);
    AddRole(text, "timestamp", root.timestamp);
    if (root.timestampLife != DefaultTimestampLife) {
        text += "timestamp-life\t" + std::to_string(root.timestampLife) + "\n";
    }
    AddFloors(text, "floor", root.floors);
    AddFloors(text, "reset", root.resets);
    return text;
}

Root ReadRootText(std::string_view text) {
    Root root;
    bool thresholds[3] = {false, false, false};
    int64_t life = 0;
    const bool read = ForEachSignedLine(text, RootMagic, [&](std::string_view line) {
        const std::string_view kind = line.substr(0, line.find('\t'));
        if (kind == "version" || kind == "expires") {
            if (!ReadPositiveField(line, kind == "version" ? root.version : root.expires)) Unreadable();
        } else if (kind == "timestamp-life") {
            if (!ReadPositiveField(line, life)) Unreadable();
        } else if (kind == "floor" || kind == "reset") {
            std::string_view fields[3];
            if (!SplitFields(line, fields)) Unreadable();
            int64_t* floor = FloorNamed(kind == "floor" ? root.floors : root.resets, fields[1]);
            if (!floor) return;
            const int64_t value = ParseDecimal(fields[2]);
            if (*floor != 0 || value <= 0) Unreadable();
            *floor = value;
        } else if (kind == "key" || kind == "threshold") {
            std::string_view fields[3];
            if (!SplitFields(line, fields)) Unreadable();
            Role* role = RoleNamed(root, fields[1]);
            if (!role) return;
            if (kind == "key") {
                std::string key = FromHex(fields[2]);
                if (key.size() != RawPublicKeySize) Unreadable();
                if (std::find(role->keys.begin(), role->keys.end(), key) == role->keys.end()) {
                    if (role->keys.size() == MaxRoleKeys) RefuseUnreadable(RootDocumentName, TooManyKeys);
                    role->keys.push_back(std::move(key));
                }
            } else {
                bool& seen = thresholds[role - &root.root];
                const int64_t value = ParseDecimal(fields[2]);
                if (seen || value <= 0 || value > 1000) Unreadable();
                seen = true;
                role->threshold = static_cast<int>(value);
            }
        }
    });
    if (!read || root.version == 0 || root.expires == 0 || !IsUsable(root.root) ||
        !IsUsable(root.release) || !IsUsable(root.timestamp)) {
        Unreadable();
    }
    if (life > 0) root.timestampLife = life;
    return root;
}

Root VerifyRootDocument(std::string_view document) {
    const SignedDocument split = CutSignatures(document, RootDocumentName);
    Root root = ReadRootText(split.text);
    CheckSigners(split, root.root, RootDocumentName);
    return root;
}

Root VerifyNextRoot(const Root& trusted, std::string_view document) {
    const SignedDocument split = CutSignatures(document, RootDocumentName);
    // The keys the launcher trusts now must vouch for the new root before its text means anything.
    if (CountSigners(split, trusted.root) < trusted.root.threshold) DoesNotChain();
    Root next = ReadRootText(split.text);
    if (next.version != trusted.version + 1) DoesNotChain();
    // And the new root's own keys, so that a root names no key that never agreed to it; when they
    // are the keys just counted, that count stands.
    if (!(next.root == trusted.root)) CheckSigners(split, next.root, RootDocumentName);
    return next;
}

}  // namespace launcher
