#include "screen/NewsPanel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "screen/Kit.h"
#include "screen/ShownText.h"
#include "screen/Targets.h"
#include "services/Text.h"
#include "state/AppState.h"

namespace launcher {

namespace {

// Card, tabs, offline marker and divider; the tops are below the panel top T.
constexpr float CardLeft = 28;
constexpr float CardRight = 618;
constexpr float CardBottom = 450;
constexpr FontSpec TabFont{SansFamily, 12, 700};
constexpr float TabSpacing = 0.8f;
constexpr float FirstTabLeft = 44;
constexpr float TabGap = 22;
constexpr float TabTop = 10;
constexpr float TabBottom = 40;
constexpr float UnderlineTop = 38;
constexpr float OfflineMarkerLeft = 438;
constexpr float OfflineMarkerRight = 602;
constexpr float DividerLeft = 44;
constexpr float DividerRight = 602;
constexpr float DividerTop = 40;

// The scrolled list: viewport (its top below T), content width, gap between blocks and the
// scroll thumb.
constexpr float ViewportLeft = 40;
constexpr float ViewportRight = 606;
constexpr float ViewportTop = 50;
constexpr float ViewportBottom = 440;
constexpr float ContentInset = 10;
constexpr float BlockGap = 10;
constexpr float ThumbLeft = 602;
constexpr float ThumbRight = 606;
constexpr float MinThumbHeight = 30;
// Blocks this close to the viewport are drawn even when they lie outside it: the aliased clip
// snaps to whole pixels, which can reach half a pixel beyond the viewport.
constexpr float DrawMargin = 1;

// Blocks.
constexpr Color BlockFill = Rgb(0xFFFFFF, 0.045f);
constexpr Color HoveredBlockFill = Rgb(0xFFFFFF, 0.09f);
constexpr Color HoveredBlockOutline = Rgb(0xE8BC68, 0.55f);
constexpr Color BodyColor = Rgb(0xD6CCBC);
constexpr Color TagFill = Rgb(0xB07A22, 0.85f);
constexpr Color TagText = Rgb(0x1E1204);
constexpr float BlockPadding = 12;
constexpr float TitleOffset = 34;
constexpr float LinkRowHeight = 22;

// The height of a wrapped text of the list, kept by the canvas across frames (TextHeights).
float WrappedHeight(Kit& kit, WideView text, const FontSpec& font, float width) {
    TextHeights::Key key{WideString(text), WideString(font.family), font.size, font.weight, width};
    TextHeights& kept = kit.canvas.KeptHeights();
    if (const std::optional<float> height = kept.Find(key)) return *height;
    const float height = MeasureTextHeight(kit, text, font, width);
    kept.Keep(std::move(key), height);
    return height;
}

// The part of a title, body or changelog line that a block lays out: some 400 lines of the
// list, far more than anyone reads in a launcher. A longer text from the document is cut, because
// laying out a megabyte of wrapped text takes seconds on every frame that shows it.
constexpr size_t MaxBlockTextUnits = 32768;

WideView BlockText(WideView text) { return CutWhole(text, MaxBlockTextUnits); }

bool ShowsChangelog(const AppState& app) { return app.newsTab == NewsTab::History; }

size_t ActiveCount(const AppState& app) {
    return ShowsChangelog(app) ? app.news.changelog.size() : app.news.items.size();
}

// Block i of the active tab: its height, drawn at (ViewportLeft, y) unless measureOnly.
float ActiveBlock(Kit& kit, size_t i, float y, float width, bool measureOnly) {
    if (ShowsChangelog(kit.app)) {
        return ChangelogBlock(kit, kit.app.news.changelog[i], ViewportLeft, y, width, measureOnly);
    }
    return NewsItemBlock(kit, kit.app.news.items[i], static_cast<int>(i), ViewportLeft, y, width,
                         measureOnly);
}

// A news item with a url is clickable over its whole box. One without is a target too, not
// enabled, so that the keyboard stops on it while the mouse finds nothing to click.
// A screen reader says its title, then its text, cut to a line's worth.
void AddItemTarget(Kit& kit, const NewsItem& item, int index, const Rect& box) {
    Accessible accessible = Named(item.url.empty() ? AccessibleRole::Label : AccessibleRole::Link,
                                  item.title);
    accessible.description = OneLine(CutWhole(item.body, MaxLineUnits));
    AddHitTarget(kit, box, TargetNewsLink + index, !item.url.empty(), std::move(accessible));
}

void DrawTabs(Kit& kit, float T) {
    const WideString labels[] = {Tr(u"NEWS & EVENTS", u"TIN TỨC & SỰ KIỆN"),
                                 Tr(u"UPDATES", u"CẬP NHẬT")};
    float x = FirstTabLeft;
    for (int i = 0; i < 2; ++i) {
        const WideString& label = labels[i];
        const float tw =
            TabSpacing * static_cast<float>(label.size()) + MeasureTextWidth(kit, label, TabFont) + 8;
        const Rect box{x, T + TabTop, x + tw, T + TabBottom};
        const int32_t target = TargetNewsTab + i;
        const bool active = kit.app.newsTab == static_cast<NewsTab>(i);
        AddHitTarget(kit, box, target, true, Named(AccessibleRole::PageTab, label, active));
        const Color color = active ? Gold : kit.app.hoverTarget == target ? Ink : InkMuted;
        DrawTextBox(kit, label, TabFont, box, color, TextAlign::Center, ParaAlign::Center, false, TabSpacing);
        if (active) FillRect(kit, Rect{x, T + UnderlineTop, x + tw, T + TabBottom}, Gold);
        x += tw + TabGap;
    }
}

void DrawOfflineMarker(Kit& kit, float T) {
    if (!kit.app.news.offline) return;
    DrawTextBox(kit, Tr(u"offline copy", u"bản lưu ngoại tuyến"), FontSmall,
                Rect{OfflineMarkerLeft, T + TabTop, OfflineMarkerRight, T + TabBottom}, InkMuted,
                TextAlign::Trailing, ParaAlign::Center, false);
}

// What the viewport says while the active tab has nothing to list.
// Why there is nothing to show, each cause in words of its own.
WideString EmptyText(const AppState& app) {
    if (!app.newsArrived) return Tr(u"Loading news…", u"Đang tải tin tức…");
    if (app.news.loaded) return Tr(u"Nothing here yet.", u"Chưa có nội dung.");
    WideString text;
    switch (app.news.problem) {
    case NewsProblem::NoAddress:
        text = Tr(u"Enter the server's address in the settings to see the news.",
                  u"Nhập địa chỉ máy chủ trong Cài đặt để xem tin tức.");
        break;
    case NewsProblem::Broken:
        text = Tr(u"The server's news could not be read.", u"Tin tức trên máy chủ bị lỗi, không đọc được.");
        break;
    case NewsProblem::None:
    case NewsProblem::Unreachable:
        text = Tr(u"The news could not be loaded (the server does not answer).",
                  u"Không tải được tin tức (máy chủ không trả lời).");
        break;
    }
    if (app.news.cacheDamaged) {
        text += Tr(u" The saved copy was damaged and has been removed.", u" Bản lưu trên máy bị hỏng và đã được xoá.");
    }
    return text;
}

void DrawEmptyText(Kit& kit, const Rect& viewport) {
    DrawTextBox(kit, EmptyText(kit.app), FontBody, viewport, InkMuted, TextAlign::Center, ParaAlign::Center,
                true);
}

// Draws the blocks of the active tab from the viewport's top less the scroll offset. Blocks
// wholly out of view are not drawn, as the clip would hide them, but still register their targets.
void DrawBlocks(Kit& kit, const Rect& viewport, const std::vector<float>& heights, float width) {
    float y = viewport.top - kit.layout.newsScroll;
    for (size_t i = 0; i < heights.size(); ++i) {
        const float height = heights[i];
        if (y < viewport.bottom + DrawMargin && y + height > viewport.top - DrawMargin) {
            ActiveBlock(kit, i, y, width, false);
        } else if (!ShowsChangelog(kit.app)) {
            AddItemTarget(kit, kit.app.news.items[i], static_cast<int>(i),
                          Rect{ViewportLeft, y, ViewportLeft + width, y + height});
        }
        y += height + BlockGap;
    }
}

// Cuts the targets from `first` on to the viewport's height, so that only the visible part of a
// block responds to the mouse and a block out of view never does.
void ClipTargets(Kit& kit, size_t first, const Rect& viewport) {
    for (size_t k = first; k < kit.layout.targets.size(); ++k) {
        Rect& rect = kit.layout.targets[k].rect;
        rect.top = std::max(rect.top, viewport.top);
        rect.bottom = std::min(rect.bottom, viewport.bottom);
    }
}

void DrawScrollThumb(Kit& kit, const Rect& viewport, float contentHeight) {
    if (kit.layout.newsScrollMax <= 0) return;
    const float vh = viewport.Height();
    const float th = std::max(vh * vh / contentHeight, MinThumbHeight);
    const float top = viewport.top + (vh - th) * kit.layout.newsScroll / kit.layout.newsScrollMax;
    FillRoundedRect(kit, Rect{ThumbLeft, top, ThumbRight, top + th}, 2, WithAlpha(Gold, 0.45f));
}

// The list of the active tab: measured whole, scrolled, clipped to the viewport.
void DrawList(Kit& kit, const Rect& viewport) {
    const float width = viewport.Width() - ContentInset;
    std::vector<float> heights(ActiveCount(kit.app));
    float contentHeight = 0;
    for (size_t i = 0; i < heights.size(); ++i) {
        heights[i] = ActiveBlock(kit, i, 0, width, true);
        contentHeight += heights[i] + BlockGap;
    }
    kit.layout.newsScrollMax = std::max(contentHeight - BlockGap - viewport.Height(), 0.0f);
    kit.layout.newsScroll = std::clamp(kit.layout.newsScroll, 0.0f, kit.layout.newsScrollMax);

    kit.canvas.PushClip(viewport, true);
    const size_t firstTarget = kit.layout.targets.size();
    DrawBlocks(kit, viewport, heights, width);
    kit.canvas.PopClip();
    kit.layout.newsBlocks.assign(kit.layout.targets.begin() + static_cast<std::ptrdiff_t>(firstTarget),
                                 kit.layout.targets.end());
    ClipTargets(kit, firstTarget, viewport);
    DrawScrollThumb(kit, viewport, contentHeight);
}

void DrawItemBackground(Kit& kit, const Rect& box, bool hovered) {
    FillRoundedRect(kit, box, 5, hovered ? HoveredBlockFill : BlockFill);
    if (hovered) StrokeRoundedRect(kit, box, 5, HoveredBlockOutline, 1);
}

// The tag pill, when there is a tag, and the date after it on the row at y, both left of `right`.
// A tag too long for the row is trimmed with an ellipsis so that the date keeps its place.
void DrawTagAndDate(Kit& kit, const NewsItem& item, float x, float y, float right) {
    float dateLeft = x;
    if (!item.tag.empty()) {
        const float dateWidth = item.date.empty() ? 0 : MeasureTextWidth(kit, item.date, FontSmall);
        const float room = std::max(right - x - 24 - dateWidth, 0.0f);
        const float tagWidth = std::min(MeasureTextWidth(kit, item.tag, FontLabel), room);
        const Rect pill{x, y, x + tagWidth + 16, y + 18};
        FillRoundedRect(kit, pill, 3, TagFill);
        DrawTextBox(kit, item.tag, FontLabel, pill, TagText, TextAlign::Center, ParaAlign::Center, false);
        dateLeft = x + tagWidth + 24;
    }
    DrawTextBox(kit, item.date, FontSmall, Rect{dateLeft, y, dateLeft + 200, y + 18}, InkMuted,
                TextAlign::Leading, ParaAlign::Center, false);
}

void DrawReadMore(Kit& kit, float x, float y) {
    DrawTextBox(kit, Tr(u"Read more", u"Xem chi tiết") + u"  ›", FontBodySemibold,
                Rect{x, y + 2, x + 200, y + 20}, Gold, TextAlign::Leading, ParaAlign::Center, false);
}

}  // namespace

void DrawNewsPanel(Kit& kit, float T) {
    DrawCard(kit, Rect{CardLeft, T, CardRight, CardBottom});
    DrawTabs(kit, T);
    DrawOfflineMarker(kit, T);
    FillRect(kit, Rect{DividerLeft, T + DividerTop, DividerRight, T + DividerTop + 1}, GoldHairline);
    kit.layout.newsViewport = Rect{ViewportLeft, T + ViewportTop, ViewportRight, ViewportBottom};
    if (ActiveCount(kit.app) == 0) {
        DrawEmptyText(kit, kit.layout.newsViewport);
        kit.layout.newsScrollMax = 0;
        return;
    }
    DrawList(kit, kit.layout.newsViewport);
}

Rect NewsTabBand(float T) { return Rect{CardLeft, T + TabTop, CardRight, T + DividerTop + 1}; }

float NewsItemBlock(Kit& kit, const NewsItem& item, int index, float x, float y, float width,
                    bool measureOnly) {
    const float tw = width - 2 * BlockPadding;
    const WideView title = BlockText(item.title);
    const WideView body = BlockText(item.body);
    const float bodyH = body.empty() ? 0 : WrappedHeight(kit, body, FontBody, tw);
    const float titleH = WrappedHeight(kit, title, FontTitle, tw);
    const bool hasLink = !item.url.empty();
    const float height = TitleOffset + titleH + (bodyH > 0 ? bodyH + 4 : 0) +
                         (hasLink ? LinkRowHeight : 0) + BlockPadding;
    if (measureOnly) return height;

    const Rect box{x, y, x + width, y + height};
    AddItemTarget(kit, item, index, box);
    DrawItemBackground(kit, box, hasLink && kit.app.hoverTarget == TargetNewsLink + index);
    const float x0 = x + BlockPadding;
    DrawTagAndDate(kit, item, x0, y + BlockPadding, x0 + tw);
    const float titleTop = y + TitleOffset;
    DrawTextBox(kit, title, FontTitle, Rect{x0, titleTop, x0 + tw, titleTop + titleH + 2}, Ink,
                TextAlign::Leading, ParaAlign::Near, true);
    float next = titleTop + titleH + 4;
    if (bodyH > 0) {
        DrawTextBox(kit, body, FontBody, Rect{x0, next, x0 + tw, next + bodyH + 2}, BodyColor,
                    TextAlign::Leading, ParaAlign::Near, true);
        next += bodyH + 4;
    }
    if (hasLink) DrawReadMore(kit, x0, next);
    return height;
}

float ChangelogBlock(Kit& kit, const ChangelogEntry& entry, float x, float y, float width, bool measureOnly) {
    const float lineWidth = width - 44;
    std::vector<float> lineHeights;
    lineHeights.reserve(entry.lines.size());
    float height = 34;
    for (const WideString& line : entry.lines) {
        lineHeights.push_back(WrappedHeight(kit, BlockText(line), FontBody, lineWidth));
        height += lineHeights.back() + 4;
    }
    height += 10;
    if (measureOnly) return height;

    FillRoundedRect(kit, Rect{x, y, x + width, y + height}, 5, BlockFill);
    const bool hasVersion = !entry.version.empty();
    DrawTextBox(kit, hasVersion ? entry.version : entry.date, FontTitle,
                Rect{x + 12, y + 10, x + width - 128, y + 32}, Gold, TextAlign::Leading, ParaAlign::Center,
                false);
    if (hasVersion) {
        DrawTextBox(kit, entry.date, FontSmall, Rect{x + width - 132, y + 10, x + width - 12, y + 32},
                    InkMuted, TextAlign::Trailing, ParaAlign::Center, false);
    }
    float yy = y + 36;
    for (size_t k = 0; k < entry.lines.size(); ++k) {
        FillCircle(kit, PointF{x + 22, yy + 9}, 2.5f, 2.5f, Gold);
        const Rect box{x + 32, yy, x + 32 + lineWidth, yy + lineHeights[k] + 2};
        DrawTextBox(kit, BlockText(entry.lines[k]), FontBody, box, BodyColor, TextAlign::Leading,
                    ParaAlign::Near, true);
        yy += lineHeights[k] + 4;
    }
    return height;
}

}  // namespace launcher
