#include "ze-publish/PublishService.h"

#include <stdexcept>

#include "services/Json.h"
#include "services/News.h"
#include "services/ServerStatus.h"
#include "services/SmallFiles.h"

namespace launcher::publish {

namespace {

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

}  // namespace

std::string PublishServiceDocument(const Path& out, const Path& file, ServiceDocument kind) {
    const bool news = kind == ServiceDocument::News;
    const uint64_t limit = news ? NewsLimit : StatusLimit;
    const std::string_view served = news ? NewsPaths[0] : StatusDocumentPath;
    if (FileSizeOf(file) < 0) Fail("cannot read " + file.string());
    const std::string text = ReadFileUpTo(file, limit + 1);
    if (text.size() > limit) {
        Fail(file.string() + " is over " + std::to_string(limit) + " bytes, which launchers do not read");
    }
    JsonValue document;
    try {
        document = ParseJson(text);
    } catch (const std::exception& e) {
        Fail(file.string() + " is not a JSON document launchers can read: " + e.what());
    }
    if (document.type != JsonType::Object) Fail(file.string() + " must be a JSON object");
    if (!news && Get(document, "players").type != JsonType::Number) {
        Fail(file.string() + " has no numeric \"players\": launchers would show no player count");
    }
    const Path target = out / served.substr(1);
    if (!CreateFolders(target.parent_path()) || !WriteFileAtomic(target, text)) {
        Fail("cannot write " + target.string());
    }
    return std::string(served.substr(1));
}

}  // namespace launcher::publish
