// The header band that does a caption's work: the brand, the row of web links, the language
// switch and the minimise and close buttons.
#pragma once

#include <string_view>
#include <vector>

#include "screen/Kit.h"
#include "services/News.h"

namespace launcher {

// Draws the header and registers its targets: 200 + i for link i, 29 for the "more" target when
// the links do not all fit (and, while its menu is open, the menu's frame, not enabled, and the
// links it holds), 3 and 4 for the language segments, 2 for minimise, 1 for close.
void DrawHeader(Kit& kit);

// Height of the band at the top where the header stands in for a caption.
inline constexpr float CaptionHeight = 60;

// True where a press drags the window: the caption band outside every target of the last frame,
// while the dialog is closed.
bool IsCaptionPoint(const AppState& app, PointF point);

// The VI/EN switch alone, with targets 3 and 4. The settings dialog draws it again above its
// veil: the switch stays the way to the launcher's language while the dialog shows the game's.
void DrawLanguageSwitch(Kit& kit);

// The news feed's links, or the service's home and top-up pages when the feed has none.
std::vector<NewsLink> HeaderLinks(const AppState& app);

// The icon of a link, chosen by its whole id.
char32_t LinkIcon(std::string_view id);

}  // namespace launcher
