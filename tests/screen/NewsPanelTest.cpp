/*
 * Checks the news panel: its tabs, news items, changelog entries, scrolling and the messages for
 * empty lists. Tests fill the shared app state, paint the panel at a given top edge, and read the
 * draw operations and the layout, where the panel leaves its targets, viewport, scroll offset and
 * largest offset. Expected heights are built from text measured with the same fonts and widths, so
 * they hold whatever the installed fonts are. Targets 0 and 1 are the tabs and news items follow
 * in list order, which the index arithmetic depends on.
 */
#include "screen/SettingsView.h"
#include "screen/NewsPanel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "screen/PanelFixture.h"
#include "shell/FixedWidthCanvas.h"
#include "services/Text.h"
#include "support/Language.h"

namespace launcher {
namespace {

using test::ExpectColor;
using test::ExpectRect;
using test::FeedOf;

// Tab widths are worked out from this font, so it has to match the one the panel uses for its tab
// labels.
const FontSpec TabFont{u"Segoe UI", 12, 700};
// Blocks run from x = 40 to 596. The viewport goes on to 606, which leaves 10 Dips for the scroll
// thumb at 602 to 606.
constexpr float ContentWidth = 556;

// A news member of `count` items, each with a title, a body and, when `links`, a url.
std::string NewsDocument(int count, bool links = true) {
    std::string document = R"({"news": [)";
    for (int i = 0; i < count; ++i) {
        if (i > 0) document += ",";
        // The remainder keeps the day to one digit after the fixed zero: item 8 gets 09 and item 9
        // starts again at 01. Titles carry the full index, so a test can look up one item by its
        // text.
        document += R"({"date": "2024-05-0)" + std::to_string(i % 9 + 1) + R"(", "tag": "SỰ KIỆN",)" +
                    R"("title": "Tin số )" + std::to_string(i) + R"(", "body": "Nội dung của tin.")";
        if (links) document += R"(, "url": "https://example.test/)" + std::to_string(i) + R"(")";
        document += "}";
    }
    return document + "]}";
}

class NewsPanelTest : public test::PanelTest {
protected:
    // Calls the same function that draws, with its last argument true. ItemRows checks that a
    // drawing call returns this same height, which lets the tests derive positions from it.
    float ItemHeight(const NewsItem& item) {
        return Measure([&](Kit& kit) { return NewsItemBlock(kit, item, 0, 40, 0, ContentWidth, true); });
    }
    // Total height of the news list as the panel measures it, gaps included.
    float ListHeight() {
        // Adds a gap of 10 after each item, the last one included, so the scrollable content is 10
        // less than this sum.
        float height = 0;
        for (const NewsItem& item : app.news.items) height += ItemHeight(item) + 10;
        return height;
    }
    // Recognises the thumb by its exact left and right edges. Moving or widening it in the panel
    // would make this return nothing.
    std::vector<DrawOp> ThumbOps() const {
        std::vector<DrawOp> thumbs;
        for (const DrawOp& op : OpsOf(DrawOp::Kind::FillRect)) {
            if (op.rect.left == 602 && op.rect.right == 606) thumbs.push_back(op);
        }
        return thumbs;
    }
};

TEST_F(NewsPanelTest, TabsUnderlineAndDivider) {
    app.news = FeedOf(NewsDocument(1));
    app.newsArrived = true;
    // Two top edges show that the tabs and the viewport's top move with the panel, while the
    // viewport's bottom stays at 440.
    for (const float T : {74.0f, 114.0f}) {
        for (const int tab : {0, 1}) {
            app.newsTab = static_cast<NewsTab>(tab);
            // The tabs have ids 5 and 6, so tab 0 gives hover 6 and tab 1 gives hover 5. The
            // inactive label is therefore expected in the hover colour here, and in the muted one
            // further down.
            app.hoverTarget = 6 - tab;  // the inactive tab is hovered
            Paint([&](Kit& kit) { DrawNewsPanel(kit, T); });
            ASSERT_GE(layout_.targets.size(), 2u);
            EXPECT_EQ(layout_.targets[0].id, 5);
            EXPECT_EQ(layout_.targets[1].id, 6);

            const WideString labels[] = {u"TIN TỨC & SỰ KIỆN", u"CẬP NHẬT"};
            float x = 44;
            for (int i = 0; i < 2; ++i) {
                // Letter spacing adds 0.8 Dips for each code unit, the last one included, and 8
                // more are added at the end. Ten units would add 8 + 8 = 16 to the measured width.
                const float tw =
                    0.8f * static_cast<float>(labels[i].size()) +
                    Measure([&](Kit& kit) { return MeasureTextWidth(kit, labels[i], TabFont); }) + 8;
                ExpectRect(layout_.targets[i].rect, Rect{x, T + 10, x + tw, T + 40});
                const DrawOp label = TextOp(labels[i]);
                ExpectRect(label.rect, Rect{x, T + 10, x + tw, T + 40});
                EXPECT_FLOAT_EQ(label.spacing, 0.8f);
                ExpectColor(label.color, i == tab ? Gold : Ink);
                if (i == tab) {
                    // The underline is the lowest 2 Dips of the tab. Other fills are in the list
                    // too, so one match is enough.
                    bool underlined = false;
                    for (const DrawOp& op : OpsOf(DrawOp::Kind::FillRect)) {
                        underlined |= op.rect.left == x && op.rect.top == T + 38 &&
                                      op.rect.bottom == T + 40;
                    }
                    EXPECT_TRUE(underlined) << tab;
                }
                // The next tab starts 22 Dips after this one, so its position depends on the
                // measured width of the first.
                x += tw + 22;
            }
            ExpectRect(layout_.newsViewport, Rect{40, T + 50, 606, 440});
        }
    }
    // With no hover, the inactive label falls back to the muted colour.
    app.hoverTarget = 0;
    app.newsTab = NewsTab::News;
    Paint([](Kit& kit) { DrawNewsPanel(kit, 74); });
    ExpectColor(TextOp(u"CẬP NHẬT").color, InkMuted);
    EXPECT_FALSE(HasText(u"bản lưu ngoại tuyến"));

    app.news.offline = true;
    InterfaceLanguage = UiLanguage::English;
    Paint([](Kit& kit) { DrawNewsPanel(kit, 114); });
    const DrawOp marker = TextOp(u"offline copy");
    // The marker shares the tab row, from T + 10 to T + 40 with T = 114, and is aligned to the
    // right, ending 4 Dips inside the viewport.
    ExpectRect(marker.rect, Rect{438, 124, 602, 154});
    EXPECT_EQ(marker.align, TextAlign::Trailing);
}

TEST_F(NewsPanelTest, ItemRows) {
    const NewsItem full{u"01/05", u"SỰ KIỆN", u"Giải đấu", u"Đăng ký ngay.", "https://example.test"};
    // Each variant drops one field from the full item, so a difference in height or position comes
    // from that field.
    NewsItem noLink = full;
    noLink.url.clear();
    NewsItem noTag = full;
    noTag.tag.clear();
    NewsItem noBody = full;
    noBody.body.clear();

    // The link's row takes 22 Dips and disappears entirely when there is no url.
    EXPECT_FLOAT_EQ(ItemHeight(noLink), ItemHeight(full) - 22);
    // Text is measured at 532 Dips, the content width of 556 less 12 of padding on each side.
    const float titleH =
        Measure([](Kit& kit) { return MeasureTextHeight(kit, u"Giải đấu", FontTitle, 532); });
    const float bodyH =
        Measure([](Kit& kit) { return MeasureTextHeight(kit, u"Đăng ký ngay.", FontBody, 532); });
    EXPECT_FLOAT_EQ(ItemHeight(full), 34 + titleH + bodyH + 4 + 22 + 12);
    // The gap of 4 belongs to the body and goes with it. With a title of 20 and a body of 16, the
    // full item is 34 + 20 + 16 + 4 + 22 + 12 = 108 and the one without a body is 88.
    EXPECT_FLOAT_EQ(ItemHeight(noBody), 34 + titleH + 22 + 12);

    const float tagW = Measure([](Kit& kit) { return MeasureTextWidth(kit, u"SỰ KIỆN", FontLabel); });
    // The date stands 24 Dips after the tag's text, and moves to the left padding at 52 when there
    // is no tag.
    const struct {
        const char* name;
        NewsItem item;
        float dateLeft;
        bool link;
    } cases[] = {
        {"full", full, 52 + tagW + 24, true},
        {"no link", noLink, 52 + tagW + 24, false},
        {"no tag", noTag, 52, true},
    };
    for (const auto& c : cases) {
        InterfaceLanguage = UiLanguage::Vietnamese;
        // Item 7 has id 300 + 7, so each variant is drawn as hovered. An item without a link must
        // then look unhovered all the same.
        app.hoverTarget = 307;
        float height = 0;
        Paint([&](Kit& kit) { height = NewsItemBlock(kit, c.item, 7, 40, 100, ContentWidth, false); });
        EXPECT_FLOAT_EQ(height, ItemHeight(c.item)) << c.name;
        ExpectRect(TextOp(u"01/05").rect, Rect{c.dateLeft, 112, c.dateLeft + 200, 130}, c.name);
        // The block starts at y = 100 and its title 34 below that. The text boxes are 2 Dips
        // taller than the measured text, and that slack does not count in the block's height.
        ExpectRect(TextOp(u"Giải đấu").rect, Rect{52, 134, 584, 134 + titleH + 2}, c.name);
        const DrawOp body = TextOp(u"Đăng ký ngay.");
        ExpectRect(body.rect, Rect{52, 138 + titleH, 584, 138 + titleH + bodyH + 2}, c.name);
        ExpectColor(body.color, Rgb(0xD6CCBC), c.name);
        EXPECT_EQ(HasText(u"Xem chi tiết  ›"), c.link) << c.name;
        const std::vector<DrawOp> outlines = OpsOf(DrawOp::Kind::StrokeRect);
        if (c.link) {
            ASSERT_EQ(layout_.targets.size(), 1u) << c.name;
            EXPECT_EQ(layout_.targets[0].id, 307);
            ExpectRect(layout_.targets[0].rect, Rect{40, 100, 596, 100 + height}, c.name);
            const DrawOp more = TextOp(u"Xem chi tiết  ›");
            // Bottom of the body: 134 for the title's top, the title, the gap of 4 and the body.
            // The link's text sits 2 Dips inside the 22 of its row.
            const float next = 138 + titleH + bodyH + 4;
            ExpectRect(more.rect, Rect{52, next + 2, 252, next + 20}, c.name);
            ASSERT_EQ(outlines.size(), 1u) << c.name;
            ExpectColor(outlines[0].color, Rgb(0xE8BC68, 0.55f), c.name);
        } else {
            // A stop for the keys that the mouse cannot click.
            ASSERT_EQ(layout_.targets.size(), 1u) << c.name;
            EXPECT_EQ(layout_.targets[0].id, 307);
            EXPECT_FALSE(layout_.targets[0].enabled) << c.name;
            EXPECT_TRUE(outlines.empty()) << c.name;
        }
        // The background is filled first, before anything that lies on it, so the front of the
        // list is the one to check.
        const DrawOp background = OpsOf(DrawOp::Kind::FillRect).front();
        ExpectColor(background.color, Rgb(0xFFFFFF, c.link ? 0.09f : 0.045f), c.name);
    }
    InterfaceLanguage = UiLanguage::English;
    Paint([&](Kit& kit) { NewsItemBlock(kit, full, 0, 40, 0, ContentWidth, false); });
    EXPECT_TRUE(HasText(u"Read more  ›"));
}

TEST_F(NewsPanelTest, TargetsAreCutToTheViewport) {
    app.news = FeedOf(NewsDocument(40));
    app.newsArrived = true;
    const float T = 74;
    // One height serves for all 40 items, because their bodies are identical and their short
    // titles take one line each.
    const float itemH = ItemHeight(app.news.items[0]);
    // Item 3 straddles the viewport's top edge.
    app.newsScroll = 3 * (itemH + 10) + itemH / 2;
    Paint([&](Kit& kit) { DrawNewsPanel(kit, T); });
    const Rect viewport{40, T + 50, 606, 440};
    ExpectRect(layout_.newsViewport, viewport);

    // Two tabs and 40 items: scrolled-out items keep their place in the list, so item i is always
    // target 2 + i.
    ASSERT_EQ(layout_.targets.size(), 42u);
    for (int i = 0; i < 40; ++i) {
        const HitTarget& target = layout_.targets[2 + i];
        EXPECT_EQ(target.id, 300 + i);
        EXPECT_TRUE(target.enabled);
        const float top = viewport.top - app.newsScroll + static_cast<float>(i) * (itemH + 10);
        // An item that merely touches an edge of the viewport counts as hidden.
        const bool visible = top < viewport.bottom && top + itemH > viewport.top;
        if (visible) {
            EXPECT_FLOAT_EQ(target.rect.top, std::max(top, viewport.top)) << i;
            EXPECT_FLOAT_EQ(target.rect.bottom, std::min(top + itemH, viewport.bottom)) << i;
        } else {
            // A hidden item's target is cut down to an empty rectangle, which no point can hit.
            EXPECT_GE(target.rect.top, target.rect.bottom) << i;
        }
        // Hidden items are not drawn at all; the clip would hide them anyway.
        EXPECT_EQ(HasText(u"Tin số " + ToWide(std::to_string(i))), visible) << i;
    }
    ExpectRect(layout_.targets[5].rect, Rect{40, viewport.top, 596, viewport.top + itemH / 2});

    // Under the tab row and under the action bar only the panel's own targets answer.
    for (const PointF point : {PointF{60, T + 20}, PointF{300, T + 45}, PointF{300, 470}}) {
        // The second point is 5 Dips above the viewport. The uncut rectangle of item 3 would reach
        // it, so cutting the targets is what keeps a click there from opening the item.
        const std::optional<HitTarget> hit = HitTest(layout_, point);
        EXPECT_TRUE(!hit || hit->id < 300) << point.x << "," << point.y;
    }

    const std::vector<DrawOp> clips = OpsOf(DrawOp::Kind::PushClip);
    ASSERT_EQ(clips.size(), 1u);
    ExpectRect(clips[0].rect, viewport);
    EXPECT_TRUE(clips[0].aliased);
    // One push and one pop, so the clip does not stay in force for whatever is drawn after the
    // panel.
    EXPECT_EQ(OpsOf(DrawOp::Kind::PopClip).size(), 1u);
}

// Each canvas keeps the heights it measured: a list measured on one canvas is measured anew on
// another whose text is of another size, even at the same DPI.
TEST_F(NewsPanelTest, EachCanvasMeasuresTheListWithItsOwnText) {
    app.newsArrived = true;
    app.news = FeedOf(NewsDocument(20));
    Paint([](Kit& kit) { DrawNewsPanel(kit, 74); });
    // Kept for the last check, which paints on this canvas again after the other one has measured
    // the same list.
    const float measuredHere = layout_.newsScrollMax;
    // Every text of the fixed canvas is 16 Dips high: a block is its title's offset, the title, the
    // body 4 Dips below it, the link's row and the padding, and 10 Dips part the blocks.
    test::FixedWidthCanvas fixed;
    FrameLayout layout;
    // Shares the app state, and so the very same items, but writes to a layout of its own.
    Kit fixedKit{fixed, app, layout};
    DrawNewsPanel(fixedKit, 74);
    const float block = 34 + 16 + 16 + 4 + 22 + 12;
    // A block is 104 Dips and the viewport 316, so the largest offset is 20 * 114 - 10 - 316 =
    // 1954.
    EXPECT_FLOAT_EQ(layout.newsScrollMax, 20 * (block + 10) - 10 - (440 - (74 + 50)));
    // If both canvases measured alike, the test could not tell shared heights from separate ones.
    EXPECT_NE(layout.newsScrollMax, measuredHere);
    Paint([](Kit& kit) { DrawNewsPanel(kit, 74); });
    EXPECT_FLOAT_EQ(layout_.newsScrollMax, measuredHere);
}

TEST_F(NewsPanelTest, ScrollIsClampedAndTheThumbFollowsIt) {
    app.newsArrived = true;
    app.news = FeedOf(NewsDocument(2));
    // Two items fit into the viewport, so any offset is too large: it becomes 0 and no thumb is
    // drawn.
    app.newsScroll = 500;
    Paint([](Kit& kit) { DrawNewsPanel(kit, 74); });
    EXPECT_EQ(layout_.newsScrollMax, 0);
    EXPECT_EQ(layout_.newsScroll, 0);
    EXPECT_TRUE(ThumbOps().empty());

    app.news = FeedOf(NewsDocument(1000));
    const float H = ListHeight();
    for (const float T : {74.0f, 114.0f}) {
        // Height of the viewport: 316 Dips for T = 74 and 276 for T = 114.
        const float vh = 440 - (T + 50);
        // One offset below the range, one above it and one inside it, which must come through
        // unchanged. The upper limit is known after painting, so NaN stands in for it in the
        // table.
        const struct {
            float scroll;
            float expected;  // NaN: the largest offset
        } cases[] = {{-40, 0}, {1e9f, NAN}, {1234, 1234}};
        for (const auto& c : cases) {
            app.newsScroll = c.scroll;
            Paint([&](Kit& kit) { DrawNewsPanel(kit, T); });
            EXPECT_FLOAT_EQ(layout_.newsScrollMax, H - 10 - vh);
            const float expected = std::isnan(c.expected) ? layout_.newsScrollMax : c.expected;
            EXPECT_FLOAT_EQ(layout_.newsScroll, expected);
            const std::vector<DrawOp> thumbs = ThumbOps();
            ASSERT_EQ(thumbs.size(), 1u);
            // The thumb is to the viewport as the viewport is to the list, but never under 30
            // Dips. With 1000 blocks of 114 the ratio gives 316 * 316 / 114000, about 0.9, so the
            // minimum applies.
            const float th = std::max(vh * vh / H, 30.0f);
            EXPECT_FLOAT_EQ(th, 30);  // the list is long enough for the smallest thumb
            EXPECT_FLOAT_EQ(thumbs[0].rect.bottom - thumbs[0].rect.top, th);
            // The thumb travels the viewport's height less its own. At the largest offset its
            // bottom therefore meets the viewport's bottom at 440.
            EXPECT_FLOAT_EQ(thumbs[0].rect.top, T + 50 + (vh - th) * expected / layout_.newsScrollMax);
            EXPECT_FLOAT_EQ(thumbs[0].radius, 2);
            ExpectColor(thumbs[0].color, Rgb(0xE8BC68, 0.45f));
        }
    }
}

TEST_F(NewsPanelTest, EmptyTabsSayWhy) {
    // The reasons differ in arrived, loaded and problem. The last case has news items but shows
    // the changelog tab, so the message depends on the selected tab's own list.
    const struct {
        const char* name;
        bool arrived;
        bool loaded;
        std::string document;
        int tab;
        WideString vi;
        WideString en;
        NewsProblem problem = NewsProblem::None;
        bool cacheDamaged = false;
    } cases[] = {
        {"waiting", false, false, "", 0, u"Đang tải tin tức…", u"Loading news…"},
        {"failed", true, false, "", 0, u"Không tải được tin tức (máy chủ không trả lời).",
         u"The news could not be loaded (the server does not answer).", NewsProblem::Unreachable},
        {"no address", true, false, "", 0, u"Nhập địa chỉ máy chủ trong Cài đặt để xem tin tức.",
         u"Enter the server's address in the settings to see the news.", NewsProblem::NoAddress},
        {"broken", true, false, "", 0, u"Tin tức trên máy chủ bị lỗi, không đọc được.",
         u"The server's news could not be read.", NewsProblem::Broken},
        {"damaged copy", true, false, "", 0,
         u"Không tải được tin tức (máy chủ không trả lời). Bản lưu trên máy bị hỏng và đã được xoá.",
         u"The news could not be loaded (the server does not answer). The saved copy was damaged and "
         u"has been removed.",
         NewsProblem::Unreachable, true},
        {"empty list", true, true, R"({"news": []})", 0, u"Chưa có nội dung.",
         u"Nothing here yet."},
        {"news but no changelog", true, true, NewsDocument(3), 1, u"Chưa có nội dung.",
         u"Nothing here yet."},
    };
    for (const auto& c : cases) {
        for (const bool english : {false, true}) {
            InterfaceLanguage = test::LanguageOf(english);
            app.newsArrived = c.arrived;
            // Replaces the whole feed, so the flags below have to be set after it or they would be
            // lost.
            app.news = FeedOf(c.document);
            app.news.loaded = c.loaded;
            app.news.problem = c.problem;
            app.news.cacheDamaged = c.cacheDamaged;
            app.newsTab = static_cast<NewsTab>(c.tab);
            // A leftover from an earlier, longer list. The panel must reset it to 0 even when it
            // draws only a message.
            layout_.newsScrollMax = 99;
            Paint([](Kit& kit) { DrawNewsPanel(kit, 74); });
            const DrawOp text = TextOp(english ? c.en : c.vi);
            // The message is centred in the whole viewport, from 124 to 440.
            ExpectRect(text.rect, Rect{40, 124, 606, 440}, c.name);
            EXPECT_EQ(text.align, TextAlign::Center) << c.name;
            EXPECT_EQ(text.paraAlign, ParaAlign::Center) << c.name;
            ExpectColor(text.color, InkMuted, c.name);
            EXPECT_EQ(layout_.newsScrollMax, 0) << c.name;
            // The two tabs remain usable while there is nothing to list.
            EXPECT_EQ(layout_.targets.size(), 2u) << c.name;
        }
    }
}

TEST_F(NewsPanelTest, ChangelogEntries) {
    // The first entry has its lines by language, the second a plain list and no version, so both
    // forms are read.
    app.news = FeedOf(R"({"changelog": [
        {"version": "2.4.1", "date": "2024-06-01", "items": {"vi": ["Sửa lỗi", "Thêm bản đồ"],
                                                            "en": ["Fixes", "New map"]}},
        {"date": "2024-05-20", "items": ["Cân bằng kỹ năng"]}]})");
    app.newsArrived = true;
    app.newsTab = NewsTab::History;
    Paint([](Kit& kit) { DrawNewsPanel(kit, 74); });
    EXPECT_EQ(TargetIds(), (std::vector<int32_t>{5, 6}));

    // Lines wrap at 512 Dips, from x = 72, right of the bullet, to the padding at 584.
    const float lineH = Measure([](Kit& kit) { return MeasureTextHeight(kit, u"Sửa lỗi", FontBody, 512); });
    // Heading 34, two lines with 4 Dips after each, and 10 at the bottom. A line height of 16
    // would give 34 + 40 + 10 = 84.
    const float firstH = 34 + 2 * (lineH + 4) + 10;
    EXPECT_FLOAT_EQ(Measure([this](Kit& kit) {
                        return ChangelogBlock(kit, app.news.changelog[0], 40, 0, ContentWidth, true);
                    }),
                    firstH);

    const DrawOp version = TextOp(u"2.4.1");
    ExpectRect(version.rect, Rect{52, 134, 468, 156});
    ExpectColor(version.color, Gold);
    const DrawOp date = TextOp(u"2024-06-01");
    ExpectRect(date.rect, Rect{464, 134, 584, 156});
    EXPECT_EQ(date.align, TextAlign::Trailing);
    const DrawOp line = TextOp(u"Thêm bản đồ");
    EXPECT_FLOAT_EQ(line.rect.left, 72);
    EXPECT_FLOAT_EQ(line.rect.right, 584);
    // The first line starts 36 Dips below the block's top at 124, and the second follows after one
    // line and its gap.
    EXPECT_FLOAT_EQ(line.rect.top, 124 + 36 + lineH + 4);

    // Without a version the date is the heading and nothing stands on the right.
    const float secondTop = 124 + firstH + 10;
    // For a line height of 16 the second block would start at 124 + 84 + 10 = 218 and its heading
    // at 228.
    const DrawOp heading = TextOp(u"2024-05-20");
    ExpectRect(heading.rect, Rect{52, secondTop + 10, 468, secondTop + 32});
    ExpectColor(heading.color, Gold);
    // TextOp finds the heading but would not reveal a second copy at the right, hence the count.
    int dates = 0;
    for (const DrawOp& op : OpsOf(DrawOp::Kind::Text)) dates += op.text == u"2024-05-20";
    EXPECT_EQ(dates, 1);

    const std::vector<DrawOp> bullets = OpsOf(DrawOp::Kind::FillEllipse);
    // Two bullets for the first entry and one for the second. Their centre at x = 62 is midway
    // between the padding at 52 and the text at 72.
    ASSERT_EQ(bullets.size(), 3u);
    EXPECT_FLOAT_EQ(bullets[0].center.x, 62);
    EXPECT_FLOAT_EQ(bullets[0].center.y, 124 + 36 + 9);
    EXPECT_FLOAT_EQ(bullets[0].radiusX, 2.5f);
}

TEST_F(NewsPanelTest, ALongListDrawsOnlyWhatIsInView) {
    app.news = FeedOf(NewsDocument(10000));
    app.newsArrived = true;
    // Far into the list yet within its range, so the offset needs no clamping and must come out of
    // painting untouched.
    app.newsScroll = 250000;
    // The second frame paints from whatever the first left behind and has to give the same result.
    for (int frame = 0; frame < 2; ++frame) {
        Paint([](Kit& kit) { DrawNewsPanel(kit, 74); });
        // Targets are kept for all 10000 items plus the two tabs, while the drawing is limited to
        // the few blocks in view.
        EXPECT_EQ(layout_.targets.size(), 10002u);
        EXPECT_EQ(app.newsScroll, 250000);
        EXPECT_LT(canvas_.Ops().size(), 200u);
    }
}

}  // namespace
}  // namespace launcher
