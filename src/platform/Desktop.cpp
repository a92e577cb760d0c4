#include "platform/Desktop.h"

#include <string>

#include "platform/Process.h"

namespace launcher {

namespace {

// xdg-open hands the argument to the desktop's choice of program and returns. It runs from the
// root folder so that nothing it starts keeps a folder of the game busy.
bool XdgOpen(const std::string& argument) { return StartDetached("xdg-open", {argument}, "/"); }

}  // namespace

bool OpenInBrowser(std::string_view url) { return XdgOpen(std::string(url)); }

bool OpenFolder(const Path& folder) { return XdgOpen(folder.string()); }

bool OpenFile(const Path& file) { return XdgOpen(file.string()); }

}  // namespace launcher
