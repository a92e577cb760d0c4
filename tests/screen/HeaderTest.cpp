/*
 * Paints the header through the shared fixture and reads back two records: the draw operations and
 * the list of hit targets. Tests set the state they need first (interface language, feed, hovered
 * target, open links menu) and then paint, since the records show the state as it was at the last
 * Paint. Positions of the brand words and links are computed from text measured at run time, while
 * the language switch and window buttons are expected at fixed coordinates. The order of the
 * targets matters too, because several checks find a target by its index.
 */
#include "screen/Header.h"

#include <gtest/gtest.h>

#include "screen/PanelFixture.h"
#include "support/Language.h"

namespace launcher {
namespace {

using test::ExpectColor;
using test::ExpectRect;
using test::FeedOf;

// BrandRight measures the logo with this font, so it has to match the one the header draws with.
// Another size or weight here would shift the expected left edge of everything placed after the
// logo.
const FontSpec LogoFont{u"Georgia", 34, 700};

// A links member with one link per (id, label).
std::string LinksDocument(const std::vector<std::pair<std::string, std::string>>& links) {
    // Values are pasted in without JSON escaping, so ids and labels must hold no quotes or
    // backslashes. The url ends in the link's index, which keeps urls distinct even when labels
    // repeat.
    std::string document = R"({"links": [)";
    for (size_t i = 0; i < links.size(); ++i) {
        if (i > 0) document += ",";
        document += R"({"id": ")" + links[i].first + R"(", "label": ")" + links[i].second +
                    R"(", "url": "https://example.test/)" + std::to_string(i) + R"("})";
    }
    return document + "]}";
}

class HeaderTest : public test::PanelTest {
protected:
    // The logo starts at x = 26 and 8 Dips part it from the next word. A measured width of 50
    // would give 26 + 50 + 8 = 84.
    float BrandRight() {
        return Measure([](Kit& kit) { return 26 + MeasureTextWidth(kit, u"ZE", LogoFont) + 8; });
    }
    // Link captions are semibold; measuring them in another weight would put the expected right
    // edges off.
    float LabelWidth(WideView label) {
        return Measure([&](Kit& kit) { return MeasureTextWidth(kit, label, FontBodySemibold); });
    }
};

TEST_F(HeaderTest, DefaultLinksThenLanguageThenWindowButtons) {
    const struct {
        bool english;
        WideString home;
        WideString topUp;
        WideString selected;
    } cases[] = {{false, u"Trang chủ", u"Nạp Lumen", u"VI"}, {true, u"Home", u"Top up", u"EN"}};
    for (const auto& c : cases) {
        // The default labels follow this global, so it is set before both HeaderLinks and Paint.
        InterfaceLanguage = test::LanguageOf(c.english);
        const std::vector<NewsLink> links = HeaderLinks(app);
        ASSERT_EQ(links.size(), 2u);
        EXPECT_EQ(links[0].id, "home");
        EXPECT_EQ(links[0].label, c.home);
        EXPECT_EQ(links[0].url, "https://zevelor.vn/");
        EXPECT_EQ(links[1].id, "topup");
        EXPECT_EQ(links[1].label, c.topUp);
        EXPECT_EQ(links[1].url, "https://zevelor.vn/topup");

        Paint(DrawHeader);
        // Links come first, then the two language segments (3, 4), then the window buttons (2, 1).
        // LinksThatDoNotFitFoldBehindMore relies on these last four when it strips them from the
        // list.
        EXPECT_EQ(TargetIds(), (std::vector<int32_t>{200, 201, 3, 4, 2, 1}));
        for (const HitTarget& target : layout_.targets) EXPECT_TRUE(target.enabled) << target.id;

        const float b = BrandRight();
        ExpectRect(TextOp(u"VELOR").rect, Rect{b, 13, b + 120, 33});
        // A link is its caption plus 40 Dips. The caption's box starts 28 Dips in, past the icon,
        // and stops 6 short of the right edge, which leaves it 6 Dips wider than the measured
        // text.
        const float homeRight = b + 150 + LabelWidth(c.home) + 40;
        ExpectRect(layout_.targets[0].rect, Rect{b + 150, 16, homeRight, 46}, "home");
        // The second link starts 4 Dips after the first one ends, so its position depends on the
        // width of the first caption in the current language.
        ExpectRect(layout_.targets[1].rect,
                   Rect{homeRight + 4, 16, homeRight + 4 + LabelWidth(c.topUp) + 40, 46}, "topup");
        ExpectRect(TextOp(c.home).rect, Rect{b + 178, 16, homeRight - 6, 46});
        // From here on the coordinates are absolute: the right-hand controls do not move with the
        // language or the link widths.
        ExpectRect(layout_.targets[2].rect, Rect{818, 18, 860, 44});
        ExpectRect(layout_.targets[3].rect, Rect{860, 18, 902, 44});
        ExpectRect(layout_.targets[4].rect, Rect{912, 14, 948, 48});
        ExpectRect(layout_.targets[5].rect, Rect{952, 14, 988, 48});

        // The selected language segment is the gold one, with dark semibold text.
        const DrawOp selected = TextOp(c.selected);
        EXPECT_EQ(selected.font.weight, 600);
        ExpectColor(selected.color, Rgb(0x1E1204));
        const DrawOp other = TextOp(c.english ? u"VI" : u"EN");
        EXPECT_EQ(other.font.weight, 400);
        ExpectColor(other.color, Ink);

        const std::vector<DrawOp> icons = OpsOf(DrawOp::Kind::Icon);
        // Two link icons and two window button icons, in drawing order. The language segments add
        // none, so an icon given to them would break the indexes below.
        ASSERT_EQ(icons.size(), 4u);
        EXPECT_EQ(icons[0].codePoint, U'\uE80F');
        EXPECT_EQ(icons[1].codePoint, U'\uE719');
        EXPECT_EQ(icons[2].codePoint, U'\uE921');
        EXPECT_EQ(icons[3].codePoint, U'\uE8BB');
        ExpectRect(icons[2].rect, Rect{912, 14, 948, 48});
        EXPECT_FLOAT_EQ(icons[2].size, 11);
    }
}

TEST_F(HeaderTest, BrandWordsAndTagline) {
    Paint(DrawHeader);
    const DrawOp logo = TextOp(u"ZE");
    // The logo's box has a fixed width of 80 Dips, unlike BrandRight, which follows the measured
    // text.
    ExpectRect(logo.rect, Rect{26, 8, 106, 56});
    EXPECT_EQ(logo.font.family, u"Georgia");
    ASSERT_TRUE(logo.gradient.has_value());
    EXPECT_FLOAT_EQ(logo.gradient->start.y, 12);
    EXPECT_FLOAT_EQ(logo.gradient->end.y, 50);
    ExpectColor(logo.gradient->from, Rgb(0xFFE296));
    ExpectColor(logo.gradient->to, GoldDeep);
    EXPECT_FLOAT_EQ(TextOp(u"VELOR").spacing, 3);

    const WideString tagline = u"ONLINE · VELORIAN";
    // Guards the literal itself: 6 letters, a space, the dot, a space and 8 letters make 17 units.
    // A source file read in the wrong encoding would turn the dot into more than one.
    EXPECT_EQ(tagline.size(), 17u);
    const DrawOp line = TextOp(tagline);
    const float b = BrandRight();
    ExpectRect(line.rect, Rect{b + 1, 33, b + 141, 49});
    EXPECT_FLOAT_EQ(line.spacing, 1.5f);
    EXPECT_FLOAT_EQ(line.font.size, 9.5f);
    ExpectColor(line.color, InkMuted);
}

// Links that do not all fit the row end in a "more" target (29) whose menu holds the rest: every
// link of the first six is shown once, in the row or in the menu, all left of x = 810; a first link
// too wide for the row is cut to it.
TEST_F(HeaderTest, LinksThatDoNotFitFoldBehindMore) {
    // Wide enough that no row can hold it whole, whatever the brand's measured width.
    const std::string wide(100, 'W');
    // Order is kept when folding: in the second case "C" is short, yet it goes to the menu behind
    // the wide "B". In the first case "g" and "h" appear in neither list, because links past the
    // sixth are dropped.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;
        std::vector<int32_t> row;
        std::vector<int32_t> menu;
    } cases[] = {
        {"eight short links: six fit", {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}, {"e", "E"},
                                        {"f", "F"}, {"g", "G"}, {"h", "H"}},
         {200, 201, 202, 203, 204, 205}, {}},
        {"a wide second link", {{"a", "A"}, {"b", wide}, {"c", "C"}}, {200, 29}, {201, 202}},
        {"a wide first link is cut to the row", {{"a", wide}, {"b", "B"}}, {200, 29}, {201}},
        {"a single wide link is cut to the row", {{"a", wide}}, {200}, {}},
        {"six links of a real feed",
         {{"home", "Trang chủ"}, {"topup", "Nạp Lumen"}, {"community", "Diễn đàn cộng đồng"},
          {"facebook", "Facebook"}, {"discord", "Discord"}, {"download", "Tải game đầy đủ"}},
         {200, 201, 202, 203, 29}, {204, 205}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.news = FeedOf(LinksDocument(c.links));
        // The previous case may have left the menu open, and its frame and items would then be
        // counted as part of the row.
        app.linksMenuOpen = false;
        Paint(DrawHeader);
        std::vector<int32_t> ids = TargetIds();
        ASSERT_GE(ids.size(), 4u);
        // Drops the language segments and window buttons, leaving the row's links and, if present,
        // the "more" target.
        ids.resize(ids.size() - 4);
        EXPECT_EQ(ids, c.row);
        for (size_t i = 0; i < ids.size(); ++i) {
            // The limit of 810 keeps 8 Dips clear before the language switch at 818.
            EXPECT_LE(layout_.targets[i].rect.right, 810);
            if (i > 0) {
                EXPECT_FLOAT_EQ(layout_.targets[i].rect.left, layout_.targets[i - 1].rect.right + 4);
            }
        }
        // With the menu closed, the language switch follows the row directly.
        EXPECT_EQ(layout_.targets[ids.size()].id, 3);
        if (c.menu.empty()) continue;

        // Open, the menu hangs under "more", over nothing of the header, and holds the rest.
        app.linksMenuOpen = true;
        Paint(DrawHeader);
        // The "more" target is the last of the row. For the row {200, 29} it is target 1, the
        // menu's frame is target 2 and the items start at 3.
        const Rect more = layout_.targets[ids.size() - 1].rect;
        // The frame carries the same id as "more", so the two are told apart by position in the
        // list and by the enabled flag.
        ASSERT_EQ(layout_.targets[ids.size()].id, 29);
        const HitTarget frame = layout_.targets[ids.size()];
        EXPECT_FALSE(frame.enabled) << "the menu's frame takes no click";
        EXPECT_FLOAT_EQ(frame.rect.right, more.right);
        EXPECT_GE(frame.rect.top, more.bottom);
        std::vector<int32_t> menu;
        // Menu items keep their link ids of 200 and up, so the first smaller id, or the end of the
        // list, ends the menu.
        for (size_t i = ids.size() + 1; i < layout_.targets.size() && layout_.targets[i].id >= 200; ++i) {
            const HitTarget& item = layout_.targets[i];
            menu.push_back(item.id);
            EXPECT_TRUE(item.enabled);
            EXPECT_GE(item.rect.left, frame.rect.left);
            EXPECT_LE(item.rect.right, frame.rect.right);
            EXPECT_GE(item.rect.top, frame.rect.top);
            EXPECT_LE(item.rect.bottom, frame.rect.bottom);
        }
        EXPECT_EQ(menu, c.menu);
    }
    app.linksMenuOpen = false;
}

// The match is exact and case-sensitive: "Home", "homepage" and "top" get the general icon 0xE71B,
// as does an empty id, although each resembles a known one.
TEST_F(HeaderTest, LinkIconsMatchTheWholeId) {
    const struct {
        std::string_view id;
        char32_t icon;
    } cases[] = {
        {"topup", 0xE719},     {"download", 0xE896}, {"discord", 0xE716},  {"facebook", 0xE716},
        {"community", 0xE716}, {"home", 0xE80F},     {"website", 0xE80F},  {"Home", 0xE71B},
        {"homepage", 0xE71B},  {"top", 0xE71B},      {"", 0xE71B},         {"forum", 0xE71B},
    };
    for (const auto& c : cases) EXPECT_EQ(LinkIcon(c.id), c.icon) << c.id;

    app.news = FeedOf(LinksDocument({{"forum", "Forum"}}));
    Paint(DrawHeader);
    const std::vector<DrawOp> icons = OpsOf(DrawOp::Kind::Icon);
    ASSERT_FALSE(icons.empty());
    EXPECT_EQ(icons[0].codePoint, U'\uE71B');
    ExpectColor(icons[0].color, Gold);
    // The icon's box is 22 Dips wide, from 6 to 28 inside the link, and ends where the caption's
    // box begins.
    const Rect& box = layout_.targets[0].rect;
    ExpectRect(icons[0].rect, Rect{box.left + 6, 16, box.left + 28, 46});
}

TEST_F(HeaderTest, HoverLooks) {
    const struct {
        int32_t hover;
        Rect box;
        Color fill;
    } cases[] = {
        {2, {912, 14, 948, 48}, Rgb(0xFFFFFF, 0.12f)},
        {1, {952, 14, 988, 48}, Rgb(0xC83228, 0.85f)},
    };
    for (const auto& c : cases) {
        app.hoverTarget = c.hover;
        Paint(DrawHeader);
        // The hovered button's fill has to be the last rectangle filled. For target 2 this also
        // shows that button 1, drawn after it, adds no fill while it is not hovered.
        const std::vector<DrawOp> fills = OpsOf(DrawOp::Kind::FillRect);
        ASSERT_FALSE(fills.empty());
        ExpectRect(fills.back().rect, c.box);
        ExpectColor(fills.back().color, c.fill);
    }

    // Fixes the language so that the captions can be looked up by their English text.
    InterfaceLanguage = UiLanguage::English;
    app.hoverTarget = 201;
    Paint(DrawHeader);
    ExpectColor(TextOp(u"Top up").color, Gold);
    ExpectColor(TextOp(u"Home").color, Ink);
    const Rect topUp = layout_.targets[1].rect;
    bool filled = false;
    // The highlight is found by the link's own edges, since other fills surround it. The flag is
    // needed because the loop would pass without a check if no fill matched.
    for (const DrawOp& op : OpsOf(DrawOp::Kind::FillRect)) {
        if (op.rect.left == topUp.left && op.rect.right == topUp.right && op.rect.top == 16) {
            ExpectColor(op.color, Rgb(0xFFFFFF, 0.1f));
            filled = true;
        }
    }
    EXPECT_TRUE(filled);
}

}  // namespace
}  // namespace launcher
