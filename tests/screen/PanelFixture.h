// Paints panels into a display list from a known application state, and reads the list back:
// the fixture of the screen tests and small comparisons of recorded ops and hit targets.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/RecordingCanvas.h"
#include "screen/Frame.h"
#include "screen/Kit.h"
#include "services/News.h"
#include "state/AppState.h"
#include "support/TempFolder.h"

namespace launcher::test {

inline bool Near(float a, float b) { return std::fabs(a - b) < 0.01f; }

inline bool SameRect(const Rect& a, const Rect& b) {
    return Near(a.left, b.left) && Near(a.top, b.top) && Near(a.right, b.right) &&
           Near(a.bottom, b.bottom);
}

inline bool SameColor(const Color& a, const Color& b) {
    return Near(a.r, b.r) && Near(a.g, b.g) && Near(a.b, b.b) && Near(a.a, b.a);
}

// The first op of `kind` whose rectangle is `box`; null when there is none.
inline const DrawOp* OpIn(const std::vector<DrawOp>& ops, DrawOp::Kind kind, const Rect& box) {
    for (const DrawOp& op : ops) {
        if (op.kind == kind && SameRect(op.rect, box)) return &op;
    }
    return nullptr;
}

// Every op of `kind` whose rectangle is `box`, in drawing order.
inline std::vector<const DrawOp*> OpsIn(const std::vector<DrawOp>& ops, DrawOp::Kind kind,
                                        const Rect& box) {
    std::vector<const DrawOp*> found;
    for (const DrawOp& op : ops) {
        if (op.kind == kind && SameRect(op.rect, box)) found.push_back(&op);
    }
    return found;
}

inline std::vector<int32_t> TargetIds(const FrameLayout& layout) {
    std::vector<int32_t> ids;
    for (const HitTarget& t : layout.targets) ids.push_back(t.id);
    return ids;
}

// A feed as the news task delivers it: the document read by the real news reader.
inline NewsFeed FeedOf(const std::string& document, bool offline = false) {
    NewsFeed feed;
    feed.text = document;
    feed.loaded = true;
    feed.offline = offline;
    FillNewsFields(feed);
    return feed;
}

// Every state the panels read starts at its initial value, with the game folder an empty folder
// "game" in a temporary folder that the test may use beside it.
class PanelTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(temp_ / "game");
        Reset();
    }
    void TearDown() override {
        ResetApplicationState(app);
        GameFolder = savedFolder_;
    }

    // The initial state again, in the test's game folder.
    void Reset() {
        ResetApplicationState(app);
        layout_ = FrameLayout{};
        GameFolder = temp_ / "game";
    }

    // Paints with an empty layout, as one frame does; gives what was recorded.
    const std::vector<DrawOp>& Paint(const std::function<void(Kit&)>& draw) {
        canvas_.ClearOps();
        layout_ = FrameLayout{};
        layout_.newsScroll = app.newsScroll;
        Kit kit{canvas_, app, layout_};
        draw(kit);
        return canvas_.Ops();
    }

    // Runs `measure` with the kit of a frame, for the sizes the panels measure; measuring records
    // nothing.
    template <class F>
    auto Measure(F measure) {
        FrameLayout layout;
        Kit kit{canvas_, app, layout};
        return measure(kit);
    }

    std::vector<int32_t> TargetIds() const { return test::TargetIds(layout_); }

    const HitTarget* Target(int32_t id) const {
        for (const HitTarget& target : layout_.targets) {
            if (target.id == id) return &target;
        }
        return nullptr;
    }

    // The recorded calls of one kind, in order.
    std::vector<DrawOp> OpsOf(DrawOp::Kind kind) const {
        std::vector<DrawOp> ops;
        for (const DrawOp& op : canvas_.Ops()) {
            if (op.kind == kind) ops.push_back(op);
        }
        return ops;
    }

    // The first text drawn with exactly `text`; fails the test when there is none.
    DrawOp TextOp(WideView text) const {
        for (const DrawOp& op : canvas_.Ops()) {
            if (op.kind == DrawOp::Kind::Text && op.text == text) return op;
        }
        ADD_FAILURE() << "no text " << Utf16ToUtf8(text);
        return DrawOp{};
    }

    bool HasText(WideView text) const {
        for (const DrawOp& op : canvas_.Ops()) {
            if (op.kind == DrawOp::Kind::Text && op.text == text) return true;
        }
        return false;
    }

    AppState app;
    FrameLayout layout_;  // what the last Paint laid out
    RecordingCanvas canvas_;
    TempFolder temp_;
    Path savedFolder_ = GameFolder;
};

inline void ExpectRect(const Rect& actual, const Rect& expected, const std::string& what = "") {
    EXPECT_FLOAT_EQ(actual.left, expected.left) << what;
    EXPECT_FLOAT_EQ(actual.top, expected.top) << what;
    EXPECT_FLOAT_EQ(actual.right, expected.right) << what;
    EXPECT_FLOAT_EQ(actual.bottom, expected.bottom) << what;
}

inline void ExpectColor(const Color& actual, const Color& expected, const std::string& what = "") {
    EXPECT_FLOAT_EQ(actual.r, expected.r) << what;
    EXPECT_FLOAT_EQ(actual.g, expected.g) << what;
    EXPECT_FLOAT_EQ(actual.b, expected.b) << what;
    EXPECT_FLOAT_EQ(actual.a, expected.a) << what;
}

}  // namespace launcher::test
