#include "services/GameFolder.h"

namespace launcher {

Path GameFolder;

}  // namespace launcher
