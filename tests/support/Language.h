// The interface language from a test table's "english" column.
#pragma once

#include "services/Text.h"

namespace launcher::test {

inline UiLanguage LanguageOf(bool english) { return english ? UiLanguage::English : UiLanguage::Vietnamese; }

}  // namespace launcher::test
