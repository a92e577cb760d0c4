#include "state/AppState.h"

namespace launcher {

uint32_t Dpi = 96;
Window* MainWindow = nullptr;
TaskbarProgress* TaskbarList = nullptr;
PointF MousePos{-1, -1};
bool MouseTracking = false;
int32_t HoverTarget = 0;
int32_t PressedTarget = 0;
int32_t DraggingSlider = 0;
int32_t NewsTab = 0;
float NewsScroll = 0;
bool SettingsOpen = false;
EditBox* ServerEdit = nullptr;
EditBox* ContentUrlEdit = nullptr;
int32_t FocusedEdit = 0;
int32_t KeyFocus = 0;
FontSpec EditFont{u"Segoe UI", 14, 400};
Color EditBrush = Rgb(0x181410);

LauncherSettings CurrentLauncherSettings{};
GameSettings CurrentGameSettings{};
bool SelfUpdateAllowed = true;
bool PlayAfterUpdate = false;

GameSettings DialogGameSettings{};
LauncherSettings DialogLauncherSettings{};
TextPair DialogError;
std::vector<DisplaySize> DisplayModes;

int32_t Phase = PhaseNeedServer;
int32_t ResultKind = 0;
int32_t ResultCount = 0;
int64_t ResultSavedBytes = 0;
TextPair ResultMessage;
std::string ClientHash;
float PausedShare = 0;
SpeedMeter ShownSpeed;
std::atomic<bool> UpdateRunning{false};
bool RepairMode = false;
bool UpdateQueued = false;
bool NewsRetryDue = false;
bool RetryWhenServerBack = false;
bool RetryingAfterOutage = false;
bool SettingsUnsaved = false;
std::atomic<bool> CloseRequested{false};
bool LaunchRunning = false;
bool LaunchWaitsForPrefix = false;
bool GameRunning = false;
bool CloseWhenGameEnds = false;
bool ReleaseInstalled = false;
std::atomic<bool> StatusRunning{false};
bool NewsArrived = false;
NewsFeed News{};
ServerStatus Status = NeverQueriedStatus;


void ResetStateVariables() {
    Dpi = 96;
    MainWindow = nullptr;
    TaskbarList = nullptr;
    MouseTracking = false;
    MousePos = PointF{-1, -1};
    HoverTarget = PressedTarget = DraggingSlider = 0;
    NewsTab = 0;
    NewsScroll = 0;
    SettingsOpen = false;
    ServerEdit = ContentUrlEdit = nullptr;
    FocusedEdit = KeyFocus = 0;
    EditFont = FontSpec{u"Segoe UI", 14, 400};
    EditBrush = Rgb(0x181410);
    GameFolder.clear();
    CurrentLauncherSettings = LauncherSettings{};
    CurrentGameSettings = GameSettings{};
    InterfaceLanguage = UiLanguage::Vietnamese;
    SelfUpdateAllowed = true;
    PlayAfterUpdate = false;
    DialogGameSettings = GameSettings{};
    DialogLauncherSettings = LauncherSettings{};
    DialogError = {};
    DisplayModes.clear();
    Phase = PhaseNeedServer;
    ResultKind = 0;
    ResultCount = 0;
    ResultSavedBytes = 0;
    ResultMessage = {};
    ClientHash.clear();
    PausedShare = 0;
    ShownSpeed = SpeedMeter{};
    UpdateRunning = false;
    RepairMode = CloseRequested = LaunchRunning = false;
    LaunchWaitsForPrefix = GameRunning = CloseWhenGameEnds = ReleaseInstalled = false;
    UpdateQueued = NewsRetryDue = SettingsUnsaved = false;
    RetryWhenServerBack = RetryingAfterOutage = false;
    StatusRunning = false;
    NewsArrived = false;
    StopRequested = false;
    News = NewsFeed{};
    Status = NeverQueriedStatus;
    ProgressReset();
}

}  // namespace launcher
