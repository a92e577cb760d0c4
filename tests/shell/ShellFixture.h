// What the shell's tests share: a window that records what the shell asks of it and queues what
// the tasks post, and a fixture that gives every test the application state as a fresh start has
// it, with a temporary game folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "platform/Http.h"
#include "platform/Window.h"
#include "screen/Frame.h"
#include "screen/Kit.h"
#include "shell/Actions.h"
#include "shell/Tasks.h"
#include "state/AppState.h"
#include "state/StatusLine.h"
#include "support/TempFolder.h"

namespace launcher::test {

struct PostedMessage {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    void* object = nullptr;
};

class FakeWindow final : public Window {
public:
    void Invalidate() override { ++invalidated; }
    void RequestClose() override { ++closeRequests; }
    void Destroy() override { ++destroyed; }
    void Hide() override { ++hidden; }
    void Minimise() override { ++minimised; }
    void RestoreAndRaise() override { ++raised; }
    void StartTimer(int id, uint32_t periodMs) override { timers[id] = periodMs; }
    void KillTimer(int id) override { timers.erase(id); }
    void SetFocus(int32_t editId) override { focus = editId; }

    bool Post(uint32_t message, uintptr_t wParam, void* object) override {
        std::lock_guard lock(mutex_);
        ++postAttempts_;
        if (!refusePosts) queue_.push_back(PostedMessage{message, wParam, object});
        changed_.notify_all();
        return !refusePosts;
    }

    // The next message a task posted; message 0 when none came within a minute (a hang).
    PostedMessage Next() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::minutes(1), [&] { return !queue_.empty(); })) {
            ADD_FAILURE() << "no task message arrived";
            return {};
        }
        const PostedMessage next = queue_.front();
        queue_.pop_front();
        return next;
    }

    // Waits until `count` posts were tried, accepted or not.
    void AwaitPostAttempts(int count) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::minutes(1), [&] { return postAttempts_ >= count; })) {
            ADD_FAILURE() << "the task never posted";
        }
    }

    bool QueueEmpty() {
        std::lock_guard lock(mutex_);
        return queue_.empty();
    }

    int invalidated = 0, closeRequests = 0, destroyed = 0, hidden = 0, minimised = 0, raised = 0;
    int32_t focus = -1;
    std::map<int, uint32_t> timers;
    bool refusePosts = false;  // set before any task starts

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PostedMessage> queue_;
    int postAttempts_ = 0;
};

// Before each test: the application state of a fresh start, MainWindow a FakeWindow, GameFolder
// "game" in a temporary folder, short HTTP time-outs. Afterwards every task that is still running
// is waited for, and the state is fresh again.
class ShellTest : public testing::Test {
protected:
    void SetUp() override {
        savedFolder_ = GameFolder;
        std::filesystem::create_directories(folder_ / "game");
        ResetState();
        // Long enough for a loaded machine under a sanitizer; no test here waits for a time-out.
        OpenHttp({2000, 5000});
    }

    void TearDown() override {
        // A task still running would post to a window that is gone.
        while (App.updateRunning || App.statusRunning || App.launchRunning || App.gameRunning) {
            const PostedMessage next = window_.Next();
            if (next.message == 0) break;
            HandleTaskMessage(next.message, next.wParam, next.object);
        }
        while (!window_.QueueEmpty()) {
            const PostedMessage next = window_.Next();
            DiscardTaskMessage(next.message, next.object);
        }
        OpenHttp();
        ResetApplicationState();
        HitTargetList.clear();
        GameFolder = savedFolder_;
    }

    // Handles the next posted message as the window's thread would; gives its number.
    uint32_t HandleNext() {
        const PostedMessage next = window_.Next();
        if (next.message != 0) HandleTaskMessage(next.message, next.wParam, next.object);
        return next.message;
    }

    // The state of a fresh start, in this test's game folder and window.
    void ResetState() {
        ResetApplicationState();
        HitTargetList.clear();
        GameFolder = folder_ / "game";
        App.window = &window_;
    }

    FakeWindow window_;
    TempFolder folder_;

private:
    Path savedFolder_;
};

}  // namespace launcher::test
