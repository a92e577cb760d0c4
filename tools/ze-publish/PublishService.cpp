/*
 * Publishes one service document, the news or the status, as a file under OUT. The text is read
 * within the launcher's limit, parsed and checked, and the bytes written are those read, not a
 * re-serialised form. A news background on the same server is copied before the document itself,
 * so a failed copy leaves the served document as it was. Problems are thrown as std::runtime_error
 * through Fail.
 */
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
    // One byte past the limit is enough to tell a file that is too long from one that fits
    // exactly, without reading the rest of it.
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
    // A background picture named by a path of the server goes beside it: found where the value
    // says, from the document's folder, or by its file name there.
    const std::string& picture = Get(document, "background").text;
    // A value with "://" is a full address that launchers fetch elsewhere, so nothing is copied
    // for it.
    if (news && !picture.empty() && picture.find("://") == std::string::npos) {
        // "/img/a.png" and "img/a.png" both give "img/a.png". The slash has to go because joining
        // a folder with an absolute path drops the folder. A lone "/" becomes empty and is refused
        // below.
        const std::string relative = picture.front() == '/' ? picture.substr(1) : picture;
        if (relative.empty() || relative.find("..") != std::string::npos || relative.find('\\') != std::string::npos) {
            Fail(file.string() + ": the background \"" + picture + "\" is not a path of the server");
        }
        // Never over what a release or the publisher wrote, nor over the documents themselves.
        const std::string shown = "/" + relative;
        if (relative.starts_with("content/") || relative.starts_with(".") || relative == "releases.txt" ||
            relative == "content-url.txt" || shown == NewsPaths[0] || shown == NewsPaths[1] ||
            shown == StatusDocumentPath) {
            Fail(file.string() + ": the background \"" + picture + "\" would take the place of a published file");
        }
        const Path folder = file.parent_path();
        // For "img/a.png", FILE's folder is tried with img/a.png first, then with a.png.
        const Path from = FileSizeOf(folder / relative) >= 0 ? folder / relative : folder / Path(relative).filename();
        if (FileSizeOf(from) < 0) Fail(file.string() + ": no picture for its background at " + (folder / relative).string());
        const Path to = out / relative;
        if (!CreateFolders(to.parent_path()) || !WriteFileAtomic(to, ReadFileUpTo(from, UINT64_MAX))) {
            Fail("cannot write " + to.string());
        }
    }
    const Path target = out / served.substr(1);
    if (!CreateFolders(target.parent_path()) || !WriteFileAtomic(target, text)) {
        Fail("cannot write " + target.string());
    }
    return std::string(served.substr(1));
}

}  // namespace launcher::publish
