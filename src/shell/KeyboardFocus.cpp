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
    if (id == TargetNewsTab || id == TargetHistoryTab || id >= TargetNewsLink) return 1;
    if (id == TargetRefreshStatus) return 2;
    if (id == TargetSettings || id == TargetRepair || id == TargetOpenFolder) return 3;
    return 4;
}

// The edit box of that id while it is shown.
EditBox* ShownEdit(int32_t id) {
    EditBox* box = EditById(App, id);
    return box && box->visible ? box : nullptr;
}

// The item that has the focus now: an edit box with the text focus, else the focused target.
int32_t Current() { return App.settingsOpen && App.focusedEdit != 0 ? App.focusedEdit : App.keyFocus; }

// Scrolls the news list so that a focused item below or above the list comes into view.
void ShowFocusedNewsItem() {
    if (App.keyFocus < TargetNewsLink) return;
    for (const HitTarget& target : HitTargetList) {
        if (target.id != App.keyFocus) continue;
        if (target.rect.bottom > NewsViewport.bottom) App.newsScroll += target.rect.bottom - NewsViewport.bottom;
        if (target.rect.top < NewsViewport.top) App.newsScroll -= NewsViewport.top - target.rect.top;
        App.newsScroll = std::max(App.newsScroll, 0.0f);
    }
}

}  // namespace

std::vector<int32_t> FocusOrder() {
    std::vector<int32_t> order;
    for (const HitTarget& target : HitTargetList) {
        // Every news item is a stop, a link or not: the keys read the list as the eyes do.
        const bool stop = target.enabled || target.id >= TargetNewsLink;
        if (stop && std::find(order.begin(), order.end(), target.id) == order.end()) {
            order.push_back(target.id);
        }
    }
    if (App.settingsOpen) {
        // The dialog's own order is its painting order; the edit boxes sit after the game language.
        auto at = std::find_if(order.begin(), order.end(),
                               [](int32_t id) { return id >= TargetGameLanguage && id < TargetHeaderLink; });
        while (at != order.end() && *at >= TargetGameLanguage && *at < TargetHeaderLink) ++at;
        const int32_t edits[] = {TargetServerEdit, TargetContentUrlEdit};
        for (const int32_t id : edits) {
            if (ShownEdit(id)) at = order.insert(at, id) + 1;
        }
        return order;
    }
    std::stable_sort(order.begin(), order.end(), [](int32_t a, int32_t b) { return RankOf(a) < RankOf(b); });
    return order;
}

void MoveKeyFocus(bool backwards) {
    const std::vector<int32_t> order = FocusOrder();
    if (order.empty()) return;
    const auto at = std::find(order.begin(), order.end(), Current());
    size_t next = 0;
    if (at == order.end()) {
        next = backwards ? order.size() - 1 : 0;
    } else {
        const size_t here = static_cast<size_t>(at - order.begin());
        next = backwards ? (here + order.size() - 1) % order.size() : (here + 1) % order.size();
    }
    App.keyFocus = order[next];
    if (EditBox* box = ShownEdit(App.keyFocus)) {
        FocusEdit(box->id);
        SelectAll(*box);
    } else if (App.focusedEdit != 0) {
        FocusEdit(0);
    }
    ShowFocusedNewsItem();
    App.window->Invalidate();
}

void FocusFirstDialogField() {
    EditBox* box = ShownEdit(TargetServerEdit);
    if (!box) return;
    App.keyFocus = TargetServerEdit;
    FocusEdit(TargetServerEdit);
    SelectAll(*box);
    App.window->Invalidate();
}

bool PressKeyFocus() {
    if (App.keyFocus == 0 || ShownEdit(App.keyFocus)) return false;
    const std::vector<int32_t> order = FocusOrder();
    if (std::find(order.begin(), order.end(), App.keyFocus) == order.end()) return false;
    OnTargetClicked(App.keyFocus);
    return true;
}

bool StepFocusedSlider(int step) {
    if (!App.settingsOpen || (App.keyFocus != TargetSoundSlider && App.keyFocus != TargetMusicSlider)) return false;
    int32_t& volume = App.keyFocus == TargetSoundSlider ? App.dialogGameSettings.soundVolume : App.dialogGameSettings.musicVolume;
    volume = std::clamp(volume + step, 0, 10);
    App.window->Invalidate();
    return true;
}

}  // namespace launcher
