/*
 * Maps a decoded request path to a plain file below the published root, then settles what a range
 * request for that file gets. ServeFile cleans the path, follows links and checks the real
 * location before it fills the response. OfferRange works on the library's response, acts only
 * when its status is already 200, and stats the file again for its validators.
 */
#include "ze-devserver/PublishedTree.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string_view>

#include "platform/Ascii.h"

namespace launcher::dev {

namespace {

// Expects both paths free of links and dots. The separator check keeps sibling folders out: under
// root "/srv/out", "/srv/out2/a" shares the prefix but has '2' at index 8, not '/'.
bool IsInside(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

}  // namespace

std::string ContentTypeOf(const Path& file) {
    const std::string extension = ToLowerAscii(file.extension().string());
    if (extension == ".txt") return "text/plain; charset=utf-8";
    if (extension == ".json") return "application/json";
    if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
    if (extension == ".png") return "image/png";
    if (extension == ".webp") return "image/webp";
    return "application/octet-stream";
}

void ServeFile(const Path& root, const std::string& path, Response& response) {
    // Backslashes separate folders too, as they do on the launcher's own platform.
    std::string relative;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part = std::string_view(path).substr(start, end - start);
        if (part == "..") {
            SetError(response, 403, "Forbidden");
            return;
        }
        // Empty and "." parts drop out, so "/a//./b/" becomes "a/b". The result never begins with
        // a slash, which matters below: joining an absolute path to `root` would replace the root.
        if (!part.empty() && part != ".") {
            if (!relative.empty()) relative += '/';
            relative += part;
        }
        start = end + 1;
    }

    // Links may point anywhere: what counts is where the name finally leads.
    const Path candidate = root / relative;
    char* resolved = ::realpath(candidate.c_str(), nullptr);
    if (resolved == nullptr) {
        SetError(response, 404, "Not Found");
        return;
    }
    const std::string real(resolved);
    std::free(resolved);
    if (!IsInside(real, root.string())) {
        SetError(response, 403, "Forbidden");
        return;
    }
    struct stat info {};
    if (::stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        SetError(response, 404, "Not Found");
        return;
    }
    response.status = 200;
    // For a link, its target's extension decides the type, not the requested name's.
    response.contentType = ContentTypeOf(real);
    response.file = real;
}

void OfferRange(const httplib::Request& in, const Path& file, bool wholeBody, httplib::Response& out) {
    struct stat info {};
    if (out.status != 200 || ::stat(file.c_str(), &info) != 0) return;
    const std::string etag = "\"" + std::to_string(info.st_size) + "-" +
                             std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + "\"";
    char date[64];
    std::tm utc {};
    ::gmtime_r(&info.st_mtim.tv_sec, &utc);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    out.set_header("ETag", etag);
    out.set_header("Last-Modified", date);
    out.set_header("Accept-Ranges", "bytes");
    if (in.ranges.empty()) return;
    const std::string ifRange = in.get_header_value("If-Range");
    // Without If-Range the range stands. Otherwise the header must equal one of the two validators
    // character for character, so a client resuming an older version gets the whole new body, not
    // a part that does not fit.
    const bool sameVersion = ifRange.empty() || ifRange == etag || ifRange == date;
    if (sameVersion && !wholeBody) {
        out.status = 206;
        return;
    }
    // The whole body: the library would otherwise cut it to the range on its own.
    const_cast<httplib::Request&>(in).ranges.clear();
}

}  // namespace launcher::dev
