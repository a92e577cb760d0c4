#include "launch/Fingerprint.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/Ascii.h"
#include "platform/Process.h"
#include "services/GameFolder.h"
#include "services/Hashing.h"
#include "services/Text.h"

namespace launcher {

namespace {

static_assert(DevicePrefix.size() == 13 && DevicePrefix.back() == ':');

bool IsClientFile(std::string_view lowerName) {
    return lowerName == "main.exe" || (lowerName.size() > 4 && lowerName.ends_with(".dll"));
}

}  // namespace

std::string ComputeBuildHash() {
    namespace fs = std::filesystem;
    std::vector<std::string> lines;
    std::error_code error;
    fs::directory_iterator it(GameFolder, error);
    // The throwing increment names the step that failed in its message.
    for (const fs::directory_iterator end; it != end; ++it) {
        const std::string name = ToLowerAscii(it->path().filename().string());
        if (!IsClientFile(name)) continue;
        std::error_code statusError;
        if (!fs::is_regular_file(it->symlink_status(statusError))) continue;
        lines.push_back(name + "\t" + HashFile(it->path(), Sha256) + "\n");
    }
    // The listing order of the file system must not change the result.
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const std::string& line : lines) all += line;
    return HashString(all, Sha256);
}

std::string DeviceIdOf(std::string_view machineIdentifier) {
    std::string text(DevicePrefix);
    text += machineIdentifier;
    return HashString(text, Sha256);
}

std::string ComputeDeviceId() {
    try {
        const std::string identifier = MachineIdentifier();
        return identifier.empty() ? std::string() : DeviceIdOf(identifier);
    } catch (const std::exception&) {
        // Without a digest there is no id to give; the launch goes on without one.
        return {};
    }
}

}  // namespace launcher
