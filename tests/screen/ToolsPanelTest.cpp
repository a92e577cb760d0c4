/*
 * The tests draw the tools panel into a recorder and read back what it drew: rectangles, texts,
 * icons and click targets. Each test sets up the launcher state it needs, calls Paint with
 * DrawToolsPanel, and compares the recorded operations and layout_.targets with fixed numbers. The
 * launcher state lives in the fixture's app, so the server address, a running update and the
 * hovered target are set before Paint.
 */
#include "screen/ToolsPanel.h"

#include <gtest/gtest.h>

#include "screen/PanelFixture.h"
#include "support/Language.h"

namespace launcher {
namespace {

using test::ExpectColor;
using test::ExpectRect;

class ToolsPanelTest : public test::PanelTest {};

TEST_F(ToolsPanelTest, ButtonsShareTheCardsHeight) {
    // The repair button is enabled only with an address, and this test expects all three buttons
    // enabled.
    app.ServerAddress() = "play.example.test";
    // With T = 114 the card starts at 294, and three buttons of 94/3 with two gaps of 8 end at
    // 444, 6 above the bottom edge at 450. With T = 74 the same sum would leave 134/3 for each
    // button, but 38 is expected.
    const struct {
        float T;
        float h;
    } cases[] = {{74, 38}, {114, 94.0f / 3}};
    for (const auto& c : cases) {
        const float P = c.T + 180;
        Paint([&](Kit& kit) { DrawToolsPanel(kit, c.T); });
        ExpectRect(OpsOf(DrawOp::Kind::FillRect).front().rect, Rect{640, P, 972, 450});
        EXPECT_FLOAT_EQ(TextOp(u"TIỆN ÍCH").rect.top, P + 14);
        EXPECT_EQ(TargetIds(), (std::vector<int32_t>{9, 10, 11}));
        ExpectRect(layout_.targets[0].rect, Rect{656, P + 40, 956, P + 40 + c.h});
        ExpectRect(layout_.targets[1].rect, Rect{656, P + 48 + c.h, 956, P + 48 + 2 * c.h});
        ExpectRect(layout_.targets[2].rect, Rect{656, P + 56 + 2 * c.h, 956, P + 56 + 3 * c.h});
        EXPECT_TRUE(layout_.targets[0].enabled);
        EXPECT_TRUE(layout_.targets[1].enabled);
        EXPECT_TRUE(layout_.targets[2].enabled);
    }
}

TEST_F(ToolsPanelTest, LabelsAndIcons) {
    const struct {
        bool english;
        WideString labels[3];
    } cases[] = {
        {false, {u"Cài đặt game", u"Kiểm tra & sửa lỗi file", u"Mở thư mục game"}},
        {true, {u"Game settings", u"Check & repair files", u"Open game folder"}},
    };
    for (const auto& c : cases) {
        InterfaceLanguage = test::LanguageOf(c.english);
        Paint([](Kit& kit) { DrawToolsPanel(kit, 74); });
        EXPECT_TRUE(HasText(c.english ? u"TOOLS" : u"TIỆN ÍCH"));
        const std::vector<DrawOp> icons = OpsOf(DrawOp::Kind::Icon);
        // The loop below indexes three icons, so a wrong count must end the test here.
        ASSERT_EQ(icons.size(), 3u);
        const char32_t glyphs[] = {0xE713, 0xE90F, 0xE838};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(icons[i].codePoint, glyphs[i]);
            EXPECT_FLOAT_EQ(TextOp(c.labels[i]).rect.left, 698);
        }
    }
}

TEST_F(ToolsPanelTest, RepairNeedsAnAddressAndNoRunningUpdate) {
    const struct {
        bool running;
        std::string address;
        bool enabled;
    } cases[] = {
        {false, "play.example.test", true},
        {true, "play.example.test", false},
        {false, "", false},
        {true, "", false},
    };
    for (const auto& c : cases) {
        app.updateRunning = c.running;
        app.ServerAddress() = c.address;
        // Target 10 is the middle button, repair.
        app.hoverTarget = 10;
        Paint([](Kit& kit) { DrawToolsPanel(kit, 74); });
        ASSERT_EQ(layout_.targets.size(), 3u);
        EXPECT_EQ(layout_.targets[1].enabled, c.enabled) << c.running << c.address;
        EXPECT_TRUE(layout_.targets[0].enabled);
        EXPECT_TRUE(layout_.targets[2].enabled);
        const Color text = c.enabled ? Ink : Rgb(0x8C8273, 0.7f);
        ExpectColor(TextOp(u"Kiểm tra & sửa lỗi file").color, text);
        // A disabled button draws its icon in the faded colour of its label instead of Gold.
        ExpectColor(OpsOf(DrawOp::Kind::Icon)[1].color, c.enabled ? Gold : text);
        // Only an enabled button shows the hover outline.
        int hoverOutlines = 0;
        for (const DrawOp& op : OpsOf(DrawOp::Kind::StrokeRect)) {
            hoverOutlines += op.color.a == 0.8f;
        }
        EXPECT_EQ(hoverOutlines, c.enabled ? 1 : 0);
    }
}

}  // namespace
}  // namespace launcher
