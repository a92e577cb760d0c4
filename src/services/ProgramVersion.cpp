/*
 * Returns the build's ZE_PROGRAM_VERSION as a view; compilation stops without that macro.
 */
#include "services/ProgramVersion.h"

#ifndef ZE_PROGRAM_VERSION
#error "the build names the program's version in ZE_PROGRAM_VERSION"
#endif

namespace launcher {

std::string_view ProgramVersion() { return ZE_PROGRAM_VERSION; }

}  // namespace launcher
