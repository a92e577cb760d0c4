// The background tasks (launch, news, status, update): how each is started with copies of what it
// needs, and how its result, posted to the window, changes the application state.
#pragma once

#include <cstdint>

namespace launcher {

// Messages a task posts to MainWindow; the object travels with the message (see each).
inline constexpr uint32_t MsgUpdateDone = 0x8001;       // UpdateResult; wParam 1 for a repair
inline constexpr uint32_t MsgUpdateFailed = 0x8002;     // TextPair: the failure text
inline constexpr uint32_t MsgUpdateCancelled = 0x8003;  // no object
inline constexpr uint32_t MsgStatusDone = 0x8004;       // ServerStatus
inline constexpr uint32_t MsgNewsDone = 0x8005;         // NewsFeed, its background decoded
inline constexpr uint32_t MsgLaunchDone = 0x8006;       // LaunchResult
inline constexpr uint32_t MsgLaunchWaiting = 0x8007;    // no object: the launch waits for the prefix
inline constexpr uint32_t MsgGameEnded = 0x8008;        // GameEnd

// Each starter returns at once; it does nothing when its task may not start now. When no thread
// can be made, the starter reports that as the task's own failure would be reported.

// Refuses while a launch or an update runs or the game runs, and, with a text, while no whole
// release was ever installed in the game folder.
void StartLaunchTask();
// Never refuses; results are applied in the order they arrive. The task decodes the news's
// background picture too, so that the window's thread only shows it.
void StartNewsTask();
// Refuses while a status query runs or without a server address.
void StartStatusTask();
// Refuses while an update runs or without a server address, and, with a text, while the game runs.
void StartUpdateTask(bool repair);

// Starts preparing the Wine prefix in the background once the game folder holds a Windows client
// and a runner is installed, so that the first PLAY does not wait for it. Looks at the folder at
// most every half second; called while an update runs and when it ends.
void PrepareWineEarly();

// True for the messages above.
bool IsTaskMessage(uint32_t message);

// Applies a task's result on the window's thread and frees `object`.
void HandleTaskMessage(uint32_t message, uintptr_t wParam, void* object);

// Frees the object of a task message without applying it (a message left over at the end).
void DiscardTaskMessage(uint32_t message, void* object);

}  // namespace launcher
