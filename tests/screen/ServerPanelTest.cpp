/*
 * Paints the server panel into a recording canvas and reads the recorded drawing back. A test sets
 * the server status, address, feed or language in app and calls Paint, which clears the old ops
 * and layout first. It then compares texts, rectangles and colours from the canvas, and the
 * refresh button from layout_. The second argument of DrawServerPanel is the panel's top, and the
 * expected y values move with it: the refresh button at 82 belongs to a panel at 74. Tests that
 * set no language expect Vietnamese.
 */
#include "screen/ServerPanel.h"

#include <gtest/gtest.h>

#include "screen/PanelFixture.h"
#include "support/Language.h"

namespace launcher {
namespace {

using test::ExpectColor;
using test::ExpectRect;
using test::FeedOf;

class ServerPanelTest : public test::PanelTest {
protected:
    // The base SetUp resets the whole application state, so the address goes in after it.
    void SetUp() override {
        PanelTest::SetUp();
        app.ServerAddress() = "play.example.test";
    }

    // The value column of the three rows, top to bottom.
    std::vector<WideString> Values() const {
        std::vector<WideString> values;
        for (const DrawOp& op : OpsOf(DrawOp::Kind::Text)) {
            // The column is known by its trailing alignment and its exact left edge, 790. If the
            // panel's layout moves the column, this edge must move too, or the list comes back
            // empty.
            if (op.align == TextAlign::Trailing && op.rect.left == 790) values.push_back(op.text);
        }
        return values;
    }
};

TEST_F(ServerPanelTest, FiguresOnlyWhileOnline) {
    // The numbers after the state are ping, game servers, load and players, while the panel shows
    // players first and ping last: {Up, 42, 3, 57, 1234} gives 1234, 3 · 57% and 42 ms. Below
    // zero, players and ping become a dash but the load becomes 0%. With zero game servers the
    // whole middle value is a dash, whatever the load.
    const struct {
        const char* name;
        ServerStatus status;
        std::vector<WideString> values;
        WideString state;
        Color color;
        // Differs from the dot's colour while checking or never queried: there the dot is muted
        // and the words keep the normal ink.
        Color textColor;
    } cases[] = {
        {"online", {ServerState::Up, 42, 3, 57, 1234}, {u"1234", u"3 · 57%", u"42 ms"}, u"Đang hoạt động", Online,
         Online},
        {"offline keeps no numbers", {ServerState::Down, 42, 3, 57, 1234}, {u"—", u"—", u"—"},
         u"Bảo trì / không kết nối được", Alert, Alert},
        {"checking", {ServerState::Checking, 42, 3, 57, 1234}, {u"—", u"—", u"—"}, u"Đang kiểm tra…", InkMuted, Ink},
        {"never queried", {ServerState::NeverProbed, -1, 0, -1, -1}, {u"—", u"—", u"—"}, u"Đang kiểm tra…", InkMuted, Ink},
        {"no game servers", {ServerState::Up, 0, 0, 57, 0}, {u"0", u"—", u"0 ms"}, u"Đang hoạt động", Online,
         Online},
        {"negative load", {ServerState::Up, -1, 5, -1, -1}, {u"—", u"5 · 0%", u"—"}, u"Đang hoạt động", Online,
         Online},
    };
    for (const auto& c : cases) {
        app.status = c.status;
        Paint([](Kit& kit) { DrawServerPanel(kit, 74); });
        EXPECT_EQ(Values(), c.values) << c.name;
        const DrawOp state = TextOp(c.state);
        ExpectRect(state.rect, Rect{676, 142, 956, 164}, c.name);
        ExpectColor(state.color, c.textColor, c.name);
        const std::vector<DrawOp> dots = OpsOf(DrawOp::Kind::FillEllipse);
        // While the server is up, a pale halo of radius 8 is drawn before the dot, so the dot is
        // the last ellipse in both cases. The assertion also keeps back() below from reading an
        // empty list.
        ASSERT_EQ(dots.size(), c.status.state == ServerState::Up ? 2u : 1u) << c.name;
        if (dots.size() == 2) {
            EXPECT_FLOAT_EQ(dots[0].radiusX, 8) << c.name;
            ExpectColor(dots[0].color, Rgb(0x60D67A, 0.25f), c.name);
        }
        EXPECT_FLOAT_EQ(dots.back().center.x, 664) << c.name;
        // The middle of the state line beside it: (142 + 164) / 2 = 153.
        EXPECT_FLOAT_EQ(dots.back().center.y, 153) << c.name;
        EXPECT_FLOAT_EQ(dots.back().radiusX, 4.5f) << c.name;
        ExpectColor(dots.back().color, c.color, c.name);
    }
}

TEST_F(ServerPanelTest, RowsLabelsAndIcons) {
    InterfaceLanguage = UiLanguage::English;
    app.status = ServerStatus{ServerState::Up, 7, 1, 10, 3};
    Paint([](Kit& kit) { DrawServerPanel(kit, 114); });
    // 14 below the panel's top of 114.
    EXPECT_EQ(TextOp(u"SERVER").rect.top, 128);
    const struct {
        WideString label;
        float y;
        char32_t glyph;
    } rows[] = {{u"Players", 212, 0xE716}, {u"Game servers · load", 232, 0xE9D9}, {u"Ping", 252, 0xE701}};
    const std::vector<DrawOp> icons = OpsOf(DrawOp::Kind::Icon);
    ASSERT_EQ(icons.size(), 4u);  // refresh, then one per row
    // Rows are 20 high and follow one another without a gap. Icon 0 is the refresh button, hence
    // the i + 1.
    for (size_t i = 0; i < 3; ++i) {
        const DrawOp label = TextOp(rows[i].label);
        ExpectRect(label.rect, Rect{678, rows[i].y, 818, rows[i].y + 20});
        ExpectColor(label.color, InkMuted);
        EXPECT_EQ(icons[i + 1].codePoint, rows[i].glyph);
        ExpectRect(icons[i + 1].rect, Rect{656, rows[i].y, 674, rows[i].y + 20});
        ExpectColor(icons[i + 1].color, InkMuted);
    }
    ExpectRect(TextOp(u"1 · 10%").rect, Rect{790, 232, 954, 252});
    ExpectColor(TextOp(u"1 · 10%").color, Ink);
}

TEST_F(ServerPanelTest, WithoutAnAddressTheDotIsGrey) {
    app.ServerAddress().clear();
    for (const bool english : {false, true}) {
        InterfaceLanguage = test::LanguageOf(english);
        Paint([](Kit& kit) { DrawServerPanel(kit, 74); });
        EXPECT_TRUE(HasText(english ? u"No server address yet" : u"Chưa có địa chỉ máy chủ"));
        // With or without a halo before it, the last ellipse is the dot.
        ExpectColor(OpsOf(DrawOp::Kind::FillEllipse).back().color, InkMuted);
    }
}

TEST_F(ServerPanelTest, NameFromTheFeedOrTheProduct) {
    // No feed has been read yet, so the product's name stands in.
    EXPECT_EQ(ServerDisplayName(app), u"ZE Velor");
    Paint([](Kit& kit) { DrawServerPanel(kit, 74); });
    const DrawOp name = TextOp(u"ZE Velor");
    ExpectRect(name.rect, Rect{658, 110, 948, 138});
    EXPECT_EQ(name.font.family, u"Georgia");
    EXPECT_FLOAT_EQ(name.font.size, 19);
    EXPECT_EQ(name.font.weight, 700);

    const std::string document = R"({"name": {"vi": "Máy chủ Rồng", "en": "Dragon"}})";
    app.news = FeedOf(document);
    EXPECT_EQ(ServerDisplayName(app), u"Máy chủ Rồng");
    InterfaceLanguage = UiLanguage::English;
    // The document is read again after the language change, so this does not show what happens to
    // a feed already held when the language switches.
    app.news = FeedOf(document);
    EXPECT_EQ(ServerDisplayName(app), u"Dragon");

    // A name too long for its line shrinks until it fits, down to 13 Dips.
    app.news = FeedOf(R"({"name": "ZE Velor — Máy chủ thử nghiệm mùa hè"})");
    Paint([](Kit& kit) { DrawServerPanel(kit, 74); });
    const DrawOp shrunk = TextOp(u"ZE Velor — Máy chủ thử nghiệm mùa hè");
    EXPECT_LT(shrunk.font.size, 19);
    EXPECT_GE(shrunk.font.size, 13);
    float width = 0;
    // MeasureTextWidth needs a kit, and Paint supplies one but clears the recorded ops. That does
    // no harm here, since shrunk is a copy. The limit of 290 is the width of the name's box, 948 -
    // 658.
    Paint([&](Kit& kit) { width = MeasureTextWidth(kit, shrunk.text, shrunk.font); });
    EXPECT_LE(width, 290);
}

TEST_F(ServerPanelTest, RefreshIsDisabledWhileACheckRuns) {
    for (const bool running : {false, true}) {
        app.statusRunning = running;
        // The mouse stays on the button in both rounds, so a missing hover fill can only come from
        // the button being disabled.
        app.hoverTarget = 12;
        Paint([](Kit& kit) { DrawServerPanel(kit, 74); });
        ASSERT_EQ(layout_.targets.size(), 1u);
        EXPECT_EQ(layout_.targets[0].id, 12);
        ExpectRect(layout_.targets[0].rect, Rect{932, 82, 962, 110});
        EXPECT_EQ(layout_.targets[0].enabled, !running);
        const DrawOp icon = OpsOf(DrawOp::Kind::Icon).front();
        EXPECT_EQ(icon.codePoint, U'\uE72C');
        EXPECT_FLOAT_EQ(icon.size, 12);
        ExpectColor(icon.color, running ? InkMuted : Gold);
        bool hoverFill = false;
        // The hover fill is recognised by the left edge it shares with the button's target, 932.
        for (const DrawOp& op : OpsOf(DrawOp::Kind::FillRect)) hoverFill |= op.rect.left == 932;
        EXPECT_EQ(hoverFill, !running);
    }
    // Without an address there is nothing to ask.
    app.statusRunning = false;
    app.ServerAddress().clear();
    Paint([](Kit& kit) { DrawServerPanel(kit, 74); });
    // at() throws on an empty list, which fails the test instead of reading past the end.
    EXPECT_FALSE(layout_.targets.at(0).enabled);
    ExpectColor(OpsOf(DrawOp::Kind::Icon).front().color, InkMuted);
}

}  // namespace
}  // namespace launcher
