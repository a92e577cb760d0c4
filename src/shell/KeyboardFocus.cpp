#include "shell/KeyboardFocus.h"

#include <algorithm>

#include "platform/Window.h"
#include "screen/EditBoxView.h"
#include "screen/Kit.h"
#include "screen/NewsPanel.h"
#include "screen/Targets.h"
#include "shell/Actions.h"
#include "shell/EditBoxInput.h"
#include "shell/SettingsController.h"
#include "state/AppState.h"
#include "state/EditBox.h"

namespace launcher {

namespace {

// Where a window target comes in reading order; the frame paints the header last.
int RankOf(int32_t id) {
    if (id == TargetClose || id == TargetMinimise || id == TargetLanguageVi || id == TargetLanguageEn ||
        (id >= TargetHeaderLink && id < TargetNewsLink)) {
        return 0;
    }
    if (id == TargetAlert) return 1;
    if (id == TargetNewsTab || id == TargetHistoryTab || id >= TargetNewsLink) return 2;
    if (id == TargetRefreshStatus) return 3;
    if (id == TargetSettings || id == TargetRepair || id == TargetOpenFolder) return 4;
    return 5;
}

// The edit box of that id while it is shown.
EditBox* ShownEdit(const AppState& app, int32_t id) {
    EditBox* box = EditById(app, id);
    return box && box->visible ? box : nullptr;
}

// Scrolls the news list so that a focused item below or above the list comes into view.
void ShowFocusedNewsItem(AppState& app) {
    if (app.keyFocus < TargetNewsLink) return;
    for (const HitTarget& target : app.lastFrame.targets) {
        if (target.id != app.keyFocus) continue;
        const Rect& viewport = app.lastFrame.newsViewport;
        if (target.rect.bottom > viewport.bottom) app.newsScroll += target.rect.bottom - viewport.bottom;
        if (target.rect.top < viewport.top) app.newsScroll -= viewport.top - target.rect.top;
        app.newsScroll = std::max(app.newsScroll, 0.0f);
    }
}

}  // namespace

int32_t FocusedItem(const AppState& app) {
    return app.settingsOpen && app.focusedEdit != 0 ? app.focusedEdit : app.keyFocus;
}

std::vector<int32_t> FocusOrder(const AppState& app) {
    std::vector<int32_t> order;
    for (const HitTarget& target : app.lastFrame.targets) {
        // Every news item is a stop, a link or not: the keys read the list as the eyes do.
        const bool stop = target.enabled || target.id >= TargetNewsLink;
        if (stop && std::find(order.begin(), order.end(), target.id) == order.end()) {
            order.push_back(target.id);
        }
    }
    if (app.settingsOpen) {
        // The dialog's own order is its painting order; the edit boxes sit after the game language.
        auto at = std::find_if(order.begin(), order.end(),
                               [](int32_t id) { return id >= TargetGameLanguage && id < TargetHeaderLink; });
        while (at != order.end() && *at >= TargetGameLanguage && *at < TargetHeaderLink) ++at;
        const int32_t edits[] = {TargetServerEdit, TargetContentUrlEdit};
        for (const int32_t id : edits) {
            if (ShownEdit(app, id)) at = order.insert(at, id) + 1;
        }
        return order;
    }
    std::stable_sort(order.begin(), order.end(), [](int32_t a, int32_t b) { return RankOf(a) < RankOf(b); });
    return order;
}

void MoveKeyFocus(AppState& app, bool backwards) {
    const std::vector<int32_t> order = FocusOrder(app);
    if (order.empty()) return;
    const auto at = std::find(order.begin(), order.end(), FocusedItem(app));
    size_t next = 0;
    if (at == order.end()) {
        next = backwards ? order.size() - 1 : 0;
    } else {
        const size_t here = static_cast<size_t>(at - order.begin());
        next = backwards ? (here + order.size() - 1) % order.size() : (here + 1) % order.size();
    }
    FocusItem(app, order[next]);
}

void FocusItem(AppState& app, int32_t id) {
    app.keyFocus = id;
    if (EditBox* box = ShownEdit(app, app.keyFocus)) {
        FocusEdit(app, box->id);
        SelectAll(*box);
    } else if (app.focusedEdit != 0) {
        FocusEdit(app, 0);
    }
    ShowFocusedNewsItem(app);
    app.window->Invalidate();
}

void FocusFirstDialogField(AppState& app) {
    EditBox* box = ShownEdit(app, TargetServerEdit);
    if (!box) return;
    app.keyFocus = TargetServerEdit;
    FocusEdit(app, TargetServerEdit);
    SelectAll(*box);
    app.window->Invalidate();
}

bool PressKeyFocus(AppState& app) {
    if (app.keyFocus == 0 || ShownEdit(app, app.keyFocus)) return false;
    const std::vector<int32_t> order = FocusOrder(app);
    if (std::find(order.begin(), order.end(), app.keyFocus) == order.end()) return false;
    OnTargetClicked(app, app.keyFocus);
    return true;
}

bool StepFocusedSlider(AppState& app, int step) {
    const bool onSlider = app.keyFocus == TargetSoundSlider || app.keyFocus == TargetMusicSlider;
    if (!app.settingsOpen || !onSlider) return false;
    int32_t& volume = app.keyFocus == TargetSoundSlider ? app.dialogGameSettings.soundVolume
                                                        : app.dialogGameSettings.musicVolume;
    volume = std::clamp(volume + step, 0, 10);
    app.window->Invalidate();
    return true;
}

}  // namespace launcher
