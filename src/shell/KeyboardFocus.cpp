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
        IsLinksMenuPart(id)) {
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

// Scrolls the news list so that a focused item out of view, or partly so, comes into view whole;
// one taller than the list shows its top.
void ShowFocusedNewsItem(AppState& app) {
    if (app.keyFocus < TargetNewsLink) return;
    const Rect& viewport = app.lastFrame.newsViewport;
    for (const HitTarget& block : app.lastFrame.newsBlocks) {
        if (block.id != app.keyFocus) continue;
        // The boxes lie where the last paint put them, at its scroll offset.
        const float painted = app.lastFrame.newsScroll;
        float scroll = painted;
        if (block.rect.bottom > viewport.bottom) scroll += block.rect.bottom - viewport.bottom;
        const float top = block.rect.top - (scroll - painted);
        if (top < viewport.top) scroll -= viewport.top - top;
        app.newsScroll = std::clamp(scroll, 0.0f, std::max(app.lastFrame.newsScrollMax, 0.0f));
        return;
    }
}

bool Overlap(const Rect& a, const Rect& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// True when a target registered after `index` lies over it, as the open alert or the links' menu
// lie over the panels: what the eyes cannot see whole, the keys do not ring. A news item out of
// view would scroll into view under it, so there the list's area counts.
bool Covered(const FrameLayout& layout, size_t index) {
    const HitTarget& target = layout.targets[index];
    const bool outOfView = target.id >= TargetNewsLink && target.rect.top >= target.rect.bottom;
    const Rect& area = outOfView ? layout.newsViewport : target.rect;
    for (size_t later = index + 1; later < layout.targets.size(); ++later) {
        const HitTarget& above = layout.targets[later];
        // The list's items lie beside each other, never over one another.
        if (above.id >= TargetNewsLink) continue;
        if (Overlap(area, above.rect)) return true;
    }
    return false;
}

}  // namespace

bool IsLinksMenuPart(int32_t id) { return id == TargetMoreLinks || (id >= TargetHeaderLink && id < TargetNewsLink); }

int32_t FocusedItem(const AppState& app) {
    return app.settingsOpen && app.focusedEdit != 0 ? app.focusedEdit : app.keyFocus;
}

std::vector<int32_t> FocusOrder(const AppState& app) {
    std::vector<int32_t> order;
    const std::vector<HitTarget>& targets = app.lastFrame.targets;
    for (size_t i = 0; i < targets.size(); ++i) {
        const HitTarget& target = targets[i];
        // Every news item is a stop, a link or not: the keys read the list as the eyes do.
        const bool stop = target.enabled || target.id >= TargetNewsLink;
        if (stop && std::find(order.begin(), order.end(), target.id) == order.end() &&
            !Covered(app.lastFrame, i)) {
            order.push_back(target.id);
        }
    }
    if (app.settingsOpen) {
        // The dialog's own order is its painting order; the edit boxes sit after the game language.
        auto at = std::find_if(order.begin(), order.end(),
                               [](int32_t id) { return id >= TargetGameLanguage && id < TargetHeaderLink; });
        while (at != order.end() && *at >= TargetGameLanguage && *at < TargetHeaderLink) ++at;
        const int32_t edits[] = {TargetServerEdit, TargetContentUrlEdit, TargetGameFolderEdit};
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
    if (app.linksMenuOpen && !IsLinksMenuPart(app.keyFocus)) app.linksMenuOpen = false;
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
