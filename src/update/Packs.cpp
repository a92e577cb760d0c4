#include "update/Packs.h"

namespace launcher {

// Packs are not served yet: every wanted file goes to the single-file downloads.
void InstallFromPacks(const std::vector<Entry>&, InstallRecord&, WideView) {}

}  // namespace launcher
