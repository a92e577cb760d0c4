// The launcher's own folder, which is also the install folder: every file the launcher touches is
// found from it. Set once at start-up, before any task starts.
#pragma once

#include <string>

#include "platform/Files.h"
#include "platform/Utf.h"

namespace launcher {

extern Path GameFolder;

// The name the folder's single-instance lock goes by, taken by the window and by ze-update alike:
// "VoZodevozo-" and the SHA-1 of the folder's real path (links resolved) in UTF-8, letter case
// kept: two folders whose names differ only in case are two games, each with its own launcher,
// while every way to the same folder finds it.
std::string InstanceName(const Path& folder);

// What a start that finds another updater at work in its folder says before it ends, after
// "Could not update: ".
WideString FolderBusyText();

// What a start that can lock its game folder nowhere says before it ends.
WideString FolderUnlockableText();

}  // namespace launcher
