// First-time install from packs: many missing files streamed as a few large packs from the mirror.
#pragma once

#include <vector>

#include "platform/Utf.h"
#include "update/Index.h"
#include "update/InstallRecord.h"

namespace launcher {

// Installs what it can of `wanted` from the mirror's packs into the game folder and records
// every file it verified. Files it does not deliver are left to the single-file downloads.
void InstallFromPacks(const std::vector<Entry>& wanted, InstallRecord& record, WideView mirror);

}  // namespace launcher
