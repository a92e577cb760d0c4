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
#include <string_view>
#include <thread>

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

class FakeWindow final : public Window {
public:
    void Invalidate() override { ++invalidated; }
    void RequestClose() override { ++closeRequests; }
    void Destroy() override { ++destroyed; }
    void Hide() override { ++hidden; }
    void Minimise() override { ++minimised; }
    void RestoreAndRaise() override { ++raised; }
    void StartTimer(int id, uint32_t periodMs) override { timers[id] = periodMs; }
    void StopTimer(int id) override { timers.erase(id); }
    void SetFocus(int32_t editId) override { focus = editId; }
    bool InFront() const override { return inFront; }
    void RequestAttention() override { ++attentionRequests; }

    bool Post(WindowPost post) override {
        std::lock_guard lock(mutex_);
        ++postAttempts_;
        if (!refusePosts) queue_.push_back(std::move(post));
        changed_.notify_all();
        return !refusePosts;
    }

    // The next post of a task; one without work when none came within a minute (a hang).
    WindowPost Next() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::minutes(1), [&] { return !queue_.empty(); })) {
            ADD_FAILURE() << "no task post arrived";
            return {};
        }
        WindowPost next = std::move(queue_.front());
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
    bool inFront = true;
    int attentionRequests = 0;
    int32_t focus = -1;
    std::map<int, uint32_t> timers;
    bool refusePosts = false;  // set before any task starts

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<WindowPost> queue_;
    int postAttempts_ = 0;
};

// Before each test: the application state of a fresh start, its window a FakeWindow, GameFolder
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
        // A task still running would post to a window, and read a state, that are gone.
        while (app.updateRunning || app.statusRunning || app.launchRunning || app.gameRunning) {
            const WindowPost next = window_.Next();
            if (!next.work) break;
            next.work();
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (app.runningTasks > 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "a task never ended";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // What is left is dropped unrun, as a window that has ended drops it.
        while (!window_.QueueEmpty()) window_.Next();
        OpenHttp();
        ResetApplicationState(app);
        GameFolder = savedFolder_;
    }

    // Runs the next post's work as the window's thread would; gives what it reported.
    std::string_view HandleNext() {
        const WindowPost next = window_.Next();
        if (next.work) next.work();
        return next.report;
    }

    // The state of a fresh start, in this test's game folder and window.
    void ResetState() {
        ResetApplicationState(app);
        GameFolder = folder_ / "game";
        app.window = &window_;
    }

    FakeWindow window_;
    TempFolder folder_;
    AppState app;

private:
    Path savedFolder_;
};

}  // namespace launcher::test
