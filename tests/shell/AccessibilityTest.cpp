// What a screen reader is told of the painted frame, and what its requests do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/RecordingCanvas.h"
#include "screen/Frame.h"
#include "screen/ShownText.h"
#include "screen/Targets.h"
#include "services/News.h"
#include "services/Text.h"
#include "shell/Accessibility.h"
#include "shell/Input.h"
#include "shell/KeyboardFocus.h"
#include "shell/SettingsController.h"
#include "state/EditBox.h"
#include "shell/ShellFixture.h"
#include "update/Progress.h"

namespace launcher {
namespace {

class AccessibilityTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        InterfaceLanguage = UiLanguage::Vietnamese;
        app.ServerAddress() = "play.example.test";
        app.phase = Phase::Ready;
        app.resultKind = ResultKind::UpToDate;
        server_.id = TargetServerEdit;
        content_.id = TargetContentUrlEdit;
        app.serverEdit = &server_;
        app.contentUrlEdit = &content_;
    }
    void TearDown() override {
        InterfaceLanguage = UiLanguage::Vietnamese;
        app.serverEdit = app.contentUrlEdit = nullptr;
        ShellTest::TearDown();
    }

    AccessibleTree Paint() {
        PaintAndKeepLayout(app, canvas_, FrameTime{});
        return AccessibleTreeOf(app);
    }

    static const AccessibleNode* Find(const AccessibleTree& tree, int32_t id) {
        for (const AccessibleNode& node : tree.nodes) {
            if (node.id == id) return &node;
        }
        return nullptr;
    }

    RecordingCanvas canvas_;
    EditBox server_;
    EditBox content_;
};

// Every stop of the keys is told with a role and a name, in the interface language; the main
// button says the status line after its label, the progress bar its value.
TEST_F(AccessibilityTest, EveryTargetIsNamedInTheInterfaceLanguage) {
    app.news.text = R"({"news": [{"title": "Giải đấu mới", "body": "Chi tiết", "url": "https://a.test/"}]})";
    app.news.loaded = true;
    FillNewsFields(app.news);
    AccessibleTree tree = Paint();
    for (const int32_t id : FocusOrder(app)) {
        const AccessibleNode* node = Find(tree, id);
        ASSERT_NE(node, nullptr) << id;
        EXPECT_NE(node->accessible.role, AccessibleRole::None) << id;
        EXPECT_FALSE(node->accessible.name.empty()) << id;
        EXPECT_TRUE(node->focusable);
    }
    const AccessibleNode* play = Find(tree, TargetMain);
    EXPECT_EQ(play->accessible.role, AccessibleRole::PushButton);
    EXPECT_EQ(play->accessible.name, u"VÀO GAME");
    EXPECT_NE(play->accessible.description.find(u"Sẵn sàng"), WideString::npos);
    const AccessibleNode* bar = Find(tree, ReadableProgressBar);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->accessible.value, 100);
    EXPECT_TRUE(Find(tree, ReadableStatusLine)->accessible.live);
    EXPECT_TRUE(Find(tree, TargetNewsTab)->accessible.checked);
    EXPECT_FALSE(Find(tree, TargetHistoryTab)->accessible.checked);
    EXPECT_EQ(Find(tree, TargetNewsLink)->accessible.role, AccessibleRole::Link);
    EXPECT_EQ(Find(tree, TargetNewsLink)->accessible.name, u"Giải đấu mới");
    EXPECT_EQ(Find(tree, TargetLanguageVi)->accessible.name, u"Tiếng Việt");
    EXPECT_TRUE(Find(tree, TargetLanguageVi)->accessible.checked);
    // The texts come before the action bar they explain.
    const auto at = [&](int32_t id) { return Find(tree, id) - tree.nodes.data(); };
    EXPECT_LT(at(ReadableStatusLine), at(TargetMain));

    // The focus follows the keys.
    OnKeyDown(app, Key::Tab, {});
    tree = Paint();
    const auto focused = std::count_if(tree.nodes.begin(), tree.nodes.end(), [](const auto& n) { return n.focused; });
    EXPECT_EQ(focused, 1);
    EXPECT_TRUE(Find(tree, app.keyFocus)->focused);

    InterfaceLanguage = UiLanguage::English;
    tree = Paint();
    EXPECT_EQ(Find(tree, TargetMain)->accessible.name, u"PLAY");
    EXPECT_EQ(Find(tree, TargetSettings)->accessible.name, u"Game settings");
    EXPECT_EQ(Find(tree, TargetNewsTab)->accessible.name, u"NEWS & EVENTS");
}

// A hostile news document: a title of a megabyte on several lines, with a NUL and an unpaired
// surrogate, is told on one line and cut to a line's worth.
TEST_F(AccessibilityTest, AHostileTitleIsToldOnOneLineCut) {
    std::string title(1 << 20, 'x');
    title.replace(10, 6, "\\n\\u0000\\ud800");
    app.news.text = R"({"news": [{"title": ")" + title + R"(", "url": "https://a.test/"}]})";
    app.news.loaded = true;
    FillNewsFields(app.news);
    ASSERT_EQ(app.news.items.size(), 1u);
    const AccessibleTree tree = Paint();
    const AccessibleNode* item = Find(tree, TargetNewsLink);
    ASSERT_NE(item, nullptr);
    EXPECT_LE(item->accessible.name.size(), MaxLineUnits + 1);
    EXPECT_EQ(item->accessible.name.find(u'\n'), WideString::npos);
}

// While an update runs the main button is told without its percentage, which the bar carries;
// before the size is known the bar has no value.
TEST_F(AccessibilityTest, ARunningUpdateToldByTheBar) {
    app.updateRunning = true;
    ProgressReset();
    const AccessibleTree tree = Paint();
    EXPECT_EQ(Find(tree, TargetMain)->accessible.name, u"ĐANG CẬP NHẬT");
    EXPECT_FALSE(Find(tree, TargetMain)->enabled);
    EXPECT_FALSE(Find(tree, TargetMain)->focusable);
    EXPECT_EQ(Find(tree, ReadableProgressBar)->accessible.maximum, 0);
    app.updateRunning = false;
}

// The dialog holds its controls; the language switch stays above it; the window behind the veil
// is not told.
TEST_F(AccessibilityTest, TheDialogHoldsItsControls) {
    OpenSettings(app);
    FocusFirstDialogField(app);
    app.dialogGameSettings.soundVolume = 7;
    server_.text = u"play.example.test";
    server_.caret = 4;
    const AccessibleTree tree = Paint();
    ASSERT_FALSE(tree.nodes.empty());
    EXPECT_EQ(tree.nodes.front().id, ReadableDialog);
    EXPECT_EQ(tree.nodes.front().accessible.role, AccessibleRole::Dialog);
    EXPECT_EQ(tree.nodes.front().accessible.name, u"CÀI ĐẶT GAME");
    EXPECT_EQ(Find(tree, TargetLanguageEn)->parent, 0);
    const AccessibleNode* sound = Find(tree, TargetSoundSlider);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->parent, ReadableDialog);
    EXPECT_EQ(sound->accessible.role, AccessibleRole::Slider);
    EXPECT_EQ(sound->accessible.value, 70);
    EXPECT_EQ(sound->accessible.valueText, u"70%");
    const AccessibleNode* server = Find(tree, TargetServerEdit);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->accessible.role, AccessibleRole::Entry);
    EXPECT_EQ(server->accessible.text, u"play.example.test");
    EXPECT_EQ(server->accessible.caret, 4);
    EXPECT_TRUE(server->focused) << "the text focus is the focus told";
    EXPECT_EQ(Find(tree, TargetVsync)->accessible.role, AccessibleRole::CheckBox);
    EXPECT_EQ(Find(tree, TargetMain), nullptr);
    EXPECT_EQ(Find(tree, ReadableStatusLine), nullptr);
}

// A screen reader's requests act as the keys do, and only on what the frame offers: a disabled
// target, an id the frame does not show, a slider while the dialog is closed and values that are
// no numbers do nothing.
TEST_F(AccessibilityTest, RequestsActOnlyOnWhatTheFrameOffers) {
    Paint();
    OnAccessibleRequest(app, {AccessibleRequest::Kind::Press, TargetHistoryTab, 0});
    EXPECT_EQ(app.newsTab, NewsTab::History);
    EXPECT_EQ(app.keyFocus, TargetHistoryTab);
    for (const int32_t id : {0, -1, 999, int32_t{TargetNewsLink + 50}, int32_t{TargetSave}, int32_t{TargetSoundSlider}}) {
        OnAccessibleRequest(app, {AccessibleRequest::Kind::Press, id, 0});
        OnAccessibleRequest(app, {AccessibleRequest::Kind::SetValue, id, 50});
        EXPECT_FALSE(app.settingsOpen) << id;
        EXPECT_EQ(app.keyFocus, TargetHistoryTab) << id;
    }
    app.statusRunning = true;  // the refresh button is disabled while a query runs
    Paint();
    OnAccessibleRequest(app, {AccessibleRequest::Kind::Press, TargetRefreshStatus, 0});
    EXPECT_EQ(app.keyFocus, TargetHistoryTab);
    app.statusRunning = false;

    OpenSettings(app);
    Paint();
    OnAccessibleRequest(app, {AccessibleRequest::Kind::SetValue, TargetMusicSlider, 30});
    EXPECT_EQ(app.dialogGameSettings.musicVolume, 3);
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -5.0f}) {
        OnAccessibleRequest(app, {AccessibleRequest::Kind::SetValue, TargetMusicSlider, bad});
    }
    EXPECT_EQ(app.dialogGameSettings.musicVolume, 0) << "an infinite value is ignored, a negative one clamped";
    OnAccessibleRequest(app, {AccessibleRequest::Kind::SetValue, TargetMusicSlider, 1e9f});
    EXPECT_EQ(app.dialogGameSettings.musicVolume, 10);
    OnAccessibleRequest(app, {AccessibleRequest::Kind::Focus, TargetContentUrlEdit, 0});
    EXPECT_EQ(app.focusedEdit, TargetContentUrlEdit);
    OnAccessibleRequest(app, {AccessibleRequest::Kind::Press, TargetCancel, 0});
    EXPECT_FALSE(app.settingsOpen);
}

}  // namespace
}  // namespace launcher
