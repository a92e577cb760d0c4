// Paints panels into a display list from a known application state, and reads the list back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/RecordingCanvas.h"
#include "screen/Kit.h"
#include "services/News.h"
#include "shell/AppState.h"

namespace launcher::test {

// Puts back the state the panels read and write, as it is before start-up.
inline void ResetPanelState() {
    UiLanguage = false;
    HoverTarget = 0;
    PressedTarget = 0;
    NewsTab = 0;
    NewsScroll = 0;
    NewsScrollMax = 0;
    NewsViewport = Rect{};
    NewsArrived = false;
    News = NewsFeed{};
    Status = NeverQueriedStatus;
    StatusRunning = false;
    UpdateRunning = false;
    CurrentGameSettings = GameSettings{};
    HitTargetList.clear();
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

class PanelTest : public testing::Test {
protected:
    void SetUp() override { ResetPanelState(); }
    void TearDown() override { ResetPanelState(); }

    // Paints with an empty target list, as one frame does.
    void Paint(const std::function<void()>& draw) {
        canvas_.ClearOps();
        HitTargetList.clear();
        BeginKitFrame(canvas_);
        draw();
        EndKitFrame();
    }

    // Runs `measure` inside a frame, for the sizes the panels measure; measuring records nothing.
    template <class F>
    auto Measure(F measure) {
        BeginKitFrame(canvas_);
        auto result = measure();
        EndKitFrame();
        return result;
    }

    std::vector<int32_t> TargetIds() const {
        std::vector<int32_t> ids;
        for (const HitTarget& target : HitTargetList) ids.push_back(target.id);
        return ids;
    }

    const HitTarget* Target(int32_t id) const {
        for (const HitTarget& target : HitTargetList) {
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

    RecordingCanvas canvas_;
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
