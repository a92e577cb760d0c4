// The news panel: the operator's news and the game's update history in two tabs, scrolled inside
// a clipped viewport, with the offline marker and the texts shown while there is nothing to list.
#pragma once

#include "platform/Canvas.h"
#include "screen/Kit.h"
#include "services/News.h"

namespace launcher {

// Draws the panel whose top is T; lays out the news list's viewport, its largest scroll offset and
// the scroll offset clamped to it.
// Registers 5 and 6 for the tabs and 300 + i for news item i that has a url.
void DrawNewsPanel(Kit& kit, float T);

// The band of the tabs, down to the divider under them, in the panel whose top is T: what lies
// over the panel covers it whole or leaves it whole.
Rect NewsTabBand(float T);

// The height of one news item at `width`; draws it at (x, y) unless measureOnly.
float NewsItemBlock(Kit& kit, const NewsItem& item, int index, float x, float y, float width,
                    bool measureOnly);

// The height of one changelog entry at `width`; draws it at (x, y) unless measureOnly.
float ChangelogBlock(Kit& kit, const ChangelogEntry& entry, float x, float y, float width, bool measureOnly);

}  // namespace launcher
