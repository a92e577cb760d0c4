// The answers of the service server that are plain documents: the news and the server status,
// published as files at the paths launchers read, so that a static web server answers everything
// but the launch ticket.
#pragma once

#include <string>

#include "platform/Files.h"

namespace launcher::publish {

enum class ServiceDocument { News, Status };

// Checks `file` as the launcher reads that document (JSON within the launcher's limit; the status
// with a numeric "players") and writes it atomically under OUT at the path launchers ask first.
// A news document's background picture named by a path of the server is copied there too, from
// that path below FILE's folder or by its file name there. Gives the document's path. Throws
// std::runtime_error saying what a launcher would make of it.
std::string PublishServiceDocument(const Path& out, const Path& file, ServiceDocument kind);

}  // namespace launcher::publish
