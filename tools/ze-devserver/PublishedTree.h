// Serving the files of a published tree: which file a request path names, its content type, and
// the validators and range answer of a file.
#pragma once

#include <string>

#include <httplib.h>

#include "platform/Files.h"
#include "ze-devserver/Exchange.h"

namespace launcher::dev {

// The content type the server gives a file name, by its extension.
std::string ContentTypeOf(const Path& file);

// Answers with the file that the decoded request `path` names under the canonical `root`: 200
// with `file` set, 403 for a ".." component or a name that leads outside the root through a
// link, 404 when there is no plain file. Backslashes separate folders as slashes do.
void ServeFile(const Path& root, const std::string& path, Response& response);

// Gives a 200 answer of `file` its validators (an ETag of its size and change time, and
// Last-Modified) and, for a Range the file still matches (If-Range), status 206: the library then
// sends that part of the body. With `wholeBody`, or for another version, the range is dropped and
// the whole body goes out.
void OfferRange(const httplib::Request& in, const Path& file, bool wholeBody, httplib::Response& out);

}  // namespace launcher::dev
