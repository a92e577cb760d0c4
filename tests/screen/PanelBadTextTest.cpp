// Texts from outside (news documents, server names) that are hostile to a text engine: the panels
// lay them out inside their boxes and never crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/CairoCanvas.h"
#include "screen/Frame.h"
#include "screen/SettingsView.h"
#include "screen/Header.h"
#include "screen/NewsPanel.h"
#include "screen/PanelFixture.h"
#include "screen/ServerPanel.h"
#include "screen/ToolsPanel.h"

namespace launcher {
namespace {

using test::FeedOf;

// JSON string contents, escaped where JSON needs it.
const std::vector<std::string> HostileTexts = {
    std::string(5000, 'W'),                                          // one very long word
    "مرحبا بالعالم שלום עולם and some English",                      // right to left, mixed
    "\u202Eevil\u202C \u200F\u200E",                                 // bidi overrides and marks
    "e" + [] {                                                       // a pile of combining marks
        std::string marks;
        for (int i = 0; i < 200; ++i) marks += "\u0301";
        return marks;
    }(),
    "🎮🔥👨‍👩‍👧‍👦🏳️‍🌈",                                                    // emoji and sequences
    R"(\u0000\u0001\u0007\t\r\n\u001B[31m\u007F)",                  // NUL and control characters
    R"(\ud800 \udfff)",                                              // lone surrogates
};

std::string Document(const std::string& body) {
    std::string news;
    std::string changelog;
    std::string links;
    for (size_t i = 0; i < HostileTexts.size(); ++i) {
        const std::string& text = HostileTexts[i];
        const std::string sep = i == 0 ? "" : ",";
        news += sep + R"({"date": ")" + text + R"(", "tag": ")" + text + R"(", "title": ")" + text +
                R"(", "body": ")" + text + R"(", "url": "https://example.test/"})";
        changelog += sep + R"({"version": ")" + text + R"(", "date": ")" + text +
                     R"(", "items": [")" + text + R"(", ")" + text + R"("]})";
        links += sep + R"({"id": ")" + text + R"(", "label": ")" + text +
                 R"(", "url": "https://example.test/"})";
    }
    news += R"(,{"title": "big", "body": ")" + body + R"(", "url": "https://example.test/"})";
    return R"({"name": ")" + HostileTexts[3] + R"(", "news": [)" + news + R"(], "changelog": [)" +
           changelog + R"(], "links": [)" + links + "]}";
}

class PanelBadTextTest : public test::PanelTest {};

TEST_F(PanelBadTextTest, HostileTextsStayInTheirBoxes) {
    std::string body;
    while (body.size() < (size_t{1} << 20)) body += "lorem ipsum dolor sit amet ";
    app.news = FeedOf(Document(body));
    ASSERT_EQ(app.news.items.size(), HostileTexts.size() + 1);
    app.newsArrived = true;
    app.ServerAddress() = HostileTexts[1];
    app.status = ServerStatus{ServerState::Up, 1, 1, 1, 1};
    const std::unique_ptr<CairoCanvas> pixels = CairoCanvas::ForClientArea(96);

    const struct {
        int tab;
        float scroll;
    } frames[] = {{0, 0}, {0, 1e9f}, {1, 1e9f}};
    for (const auto& frame : frames) {
        app.newsTab = static_cast<NewsTab>(frame.tab);
        app.newsScroll = frame.scroll;
        const auto panels = [](Kit& kit) {
            DrawNewsPanel(kit, 114);
            DrawServerPanel(kit, 114);
            DrawToolsPanel(kit, 114);
            DrawHeader(kit);
        };
        // Painted once into pixels, where the text engine renders every glyph, and once into
        // the display list to check.
        FrameLayout pixelsLayout;
        pixelsLayout.newsScroll = app.newsScroll;
        Kit pixelsKit{*pixels, app, pixelsLayout};
        panels(pixelsKit);
        Paint(panels);
        EXPECT_TRUE(std::isfinite(layout_.newsScrollMax));
        EXPECT_GT(layout_.newsScrollMax, 0);
        EXPECT_FLOAT_EQ(layout_.newsScroll, frame.scroll > 0 ? layout_.newsScrollMax : 0);
        for (const HitTarget& target : layout_.targets) {
            if (target.id >= 300) {
                EXPECT_GE(target.rect.top, layout_.newsViewport.top);
                EXPECT_LE(target.rect.bottom, layout_.newsViewport.bottom);
            }
            if (target.id >= 200 && target.id < 300) {
                EXPECT_LE(target.rect.right, 810);
            }
        }
        for (const DrawOp& op : OpsOf(DrawOp::Kind::Text)) {
            EXPECT_TRUE(std::isfinite(op.textHeight));
            EXPECT_GE(op.textHeight, 0);
            // A one-line field shows one line, and no control character reaches the text engine.
            for (const char16_t c : op.text) {
                const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F ||
                                     (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
                EXPECT_FALSE(control && !(op.wrap && c == u'\n'))
                    << "U+" << std::hex << static_cast<int>(c) << " in " << Utf16ToUtf8(op.text.substr(0, 40));
            }
        }
        // Tag pills end before the item's edge, the date still beside them.
        for (const DrawOp& op : OpsOf(DrawOp::Kind::FillRect)) {
            if (op.rect.Height() == 18 && op.radius == 3) {
                EXPECT_LE(op.rect.right, layout_.newsViewport.right);
            }
        }
    }
    // The megabyte body is cut to its first 32768 units, which lay out as some 400 lines.
    app.newsTab = NewsTab::News;
    app.newsScroll = 1e9f;
    Paint([](Kit& kit) { DrawNewsPanel(kit, 114); });
    bool drawn = false;
    for (const DrawOp& op : OpsOf(DrawOp::Kind::Text)) {
        if (!op.text.starts_with(u"lorem")) continue;
        drawn = true;
        EXPECT_EQ(op.text.size(), 32768u);
        EXPECT_GT(op.textHeight, 5000);
    }
    EXPECT_TRUE(drawn);
}

// A news title, a link label and a server's message that hide behind a right-to-left override
// show as written: "evil.exe", never "exe.live", in the panel and in the status line alike.
TEST_F(PanelBadTextTest, BidiControlsNeverReachTheScreen) {
    app.news = FeedOf(R"({"news": [{"title": "\u202Eevil.exe", "body": "a\u2067b\u2069c",
                                    "url": "https://example.test/"}],
                          "links": [{"id": "home", "label": "\u202Eevil.exe", "url": "https://example.test/"}]})");
    app.newsArrived = true;
    app.resultKind = ResultKind::UpdateFailed;
    app.phase = Phase::Failed;
    app.resultMessage = Untranslated(u"\u202Eevil.exe");
    InterfaceLanguage = UiLanguage::English;
    canvas_.ClearOps();
    PaintFrame(app, canvas_);
    std::vector<std::u16string> texts;
    for (const DrawOp& op : OpsOf(DrawOp::Kind::Text)) texts.push_back(op.text);
    const auto shown = [&](std::u16string_view text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
    EXPECT_TRUE(shown(u"evil.exe"));
    EXPECT_TRUE(shown(u"abc"));
    EXPECT_TRUE(shown(u"Could not update: evil.exe"));
    for (const std::u16string& text : texts) EXPECT_EQ(text.find(u'\u202E'), std::u16string::npos);
}

}  // namespace
}  // namespace launcher
