/*
 * Holds the install folder's path and turns its resolved form into a lock name of fixed length, 51
 * characters, free of path separators; the two texts follow the interface language.
 */
#include "services/GameFolder.h"

#include "services/Hashing.h"
#include "services/Text.h"

namespace launcher {

Path GameFolder;

std::string InstanceName(const Path& folder) {
    return "VoZodevozo-" + HashString(RealPath(folder).string(), Sha1);
}

WideString FolderBusyText() {
    return Tr(u"another launcher is updating this folder", u"một trình khởi chạy khác đang cập nhật thư mục này");
}

WideString FolderUnlockableText() {
    return Tr(u"Cannot lock the game folder to run a single launcher.",
              u"Không khoá được thư mục game để chỉ chạy một launcher.");
}

}  // namespace launcher
