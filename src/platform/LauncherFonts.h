// The fonts the window draws with: the faces that come with the launcher (a bundle's fonts/ folder
// beside the program, or the folder a package installs them in), through a font configuration of
// the launcher's own, with the system's fonts behind them for what those faces lack.
//
// A configuration of four faces answers each of the window's patterns at once; the system's, with
// its thousands of fonts, costs Pango a sort of all of them for every pattern. So the system's fonts
// join only when a text needs a character the launcher's faces lack (Chinese, Japanese or Korean
// news, emoji): from then on the configuration holds both, the launcher's faces first for the
// families they name. Without faces of its own the launcher draws with the system's fonts alone.
#pragma once

#include <pango/pango.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "platform/Utf.h"

namespace launcher {

// The environment variable a packaged launcher's bootstrapper sets to its package's font folder.
inline constexpr char LauncherFontsVariable[] = "ZE_FONTS";

// Where the launcher's faces are looked for, in order: fonts/ beside the program, then the folder
// $ZE_FONTS names. The first that exists is used.
std::vector<Path> LauncherFontFolders();

// The font map every canvas draws with, whichever thread made the canvas. Used by one thread at a
// time, as Pango requires.
PangoFontMap* LauncherFontMap();

// Called before a text is laid out: adds the system's fonts when the text has a character that
// the launcher's faces lack. Layouts made before then lay themselves out again when next drawn.
void CoverText(std::string_view utf8);

// The fontconfig families a family the Screen names ("Segoe UI", "Georgia") is drawn with, in
// order of preference.
const char* MappedFamilies(WideView family);

// The file of the face the current configuration gives a family list at a weight, as fontconfig's
// best match (for tests); empty when there is none.
std::string MatchedFontFile(const char* families, int weight);

}  // namespace launcher
