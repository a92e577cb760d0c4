/*
 * Turns the last painted frame into a tree of accessible objects, and carries a screen reader's
 * requests back into the launcher's own focus and click handling. Both directions ask FocusOrder
 * which ids the keys can reach: the tree marks just those as focusable, and a request for another
 * id is dropped. Rectangles, roles and enabled flags come from app.lastFrame, so a change shows in
 * them only once it is painted.
 */
#include "shell/Accessibility.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/Window.h"
#include "screen/Targets.h"
#include "shell/Actions.h"
#include "shell/KeyboardFocus.h"

namespace launcher {

namespace {

constexpr char16_t Title[] = u"ZE Velor Launcher";

bool InActionBar(int32_t id) {
    return id == TargetMain || id == TargetStop || id == TargetPlayWithoutUpdate || id == TargetOpenGameLog;
}

// Above the dialog's veil: the launcher's language switch and the dialog itself.
bool AboveDialog(int32_t id) {
    return id == TargetLanguageVi || id == TargetLanguageEn || id == ReadableDialog;
}

}  // namespace

AccessibleTree AccessibleTreeOf(const AppState& app) {
    AccessibleTree tree;
    tree.title = Title;
    const FrameLayout& frame = app.lastFrame;
    const std::vector<int32_t> order = FocusOrder(app);
    const int32_t focused = FocusedItem(app);
    const auto has = [&](int32_t id) {
        return std::any_of(tree.nodes.begin(), tree.nodes.end(), [id](const AccessibleNode& n) { return n.id == id; });
    };
    // The first object added under an id wins. Both lists are searched because what is in `rest`
    // is not in the tree yet: an id that is both a readable item and a target would otherwise
    // appear twice.
    const auto add = [&](int32_t id, const Rect& rect, bool enabled, const Accessible& accessible,
                         std::vector<AccessibleNode>& into) {
        if (accessible.role == AccessibleRole::None || has(id)) return;
        if (std::any_of(into.begin(), into.end(), [id](const AccessibleNode& n) { return n.id == id; })) return;
        AccessibleNode node;
        node.id = id;
        // Parent 0 is the top level. While the dialog is open, everything but the dialog itself
        // and the language switch becomes its child.
        node.parent = app.settingsOpen && !AboveDialog(id) ? ReadableDialog : 0;
        node.rect = rect;
        node.enabled = enabled;
        node.focusable = std::find(order.begin(), order.end(), id) != order.end();
        node.focused = node.focusable && id == focused;
        node.accessible = accessible;
        into.push_back(std::move(node));
    };
    // A hit target wins over a readable item of the same id, as it carries its own enabled flag;
    // readable items count as enabled. An id in neither list adds nothing.
    const auto addId = [&](int32_t id, std::vector<AccessibleNode>& into) {
        for (const HitTarget& target : frame.targets) {
            if (target.id == id) return add(id, target.rect, target.enabled, target.accessible, into);
        }
        for (const ReadableItem& item : frame.readable) {
            if (item.id == id) return add(id, item.rect, true, item.accessible, into);
        }
    };

    // The dialog first, so that what it holds comes after it; then what the keys visit, in their
    // order; then what they pass by (disabled targets, texts), before the action bar they explain.
    if (app.settingsOpen) addId(ReadableDialog, tree.nodes);
    for (const int32_t id : order) addId(id, tree.nodes);
    std::vector<AccessibleNode> rest;
    for (const ReadableItem& item : frame.readable) add(item.id, item.rect, true, item.accessible, rest);
    for (const HitTarget& target : frame.targets) add(target.id, target.rect, target.enabled, target.accessible, rest);
    // With no action bar object in the tree this is end(), and the rest goes last. Otherwise a
    // link, TargetMain and one leftover text end up as link, text, TargetMain.
    const auto bar = std::find_if(tree.nodes.begin(), tree.nodes.end(),
                                  [](const AccessibleNode& n) { return InActionBar(n.id); });
    tree.nodes.insert(bar, rest.begin(), rest.end());
    return tree;
}

void OnAccessibleRequest(AppState& app, const AccessibleRequest& request) {
    const std::vector<int32_t> order = FocusOrder(app);
    if (std::find(order.begin(), order.end(), request.id) == order.end()) return;
    switch (request.kind) {
    case AccessibleRequest::Kind::Focus:
        FocusItem(app, request.id);
        break;
    case AccessibleRequest::Kind::Press: {
        // A press on a text field only moves the focus there; no click follows.
        if (request.id == TargetServerEdit || request.id == TargetContentUrlEdit) {
            FocusItem(app, request.id);
            break;
        }
        const auto target = std::find_if(app.lastFrame.targets.begin(), app.lastFrame.targets.end(),
                                          [&](const HitTarget& t) { return t.id == request.id; });
        if (target == app.lastFrame.targets.end() || !target->enabled) return;
        // The focus moves before the click because the click may move it on: a link of the
        // header's menu hands it to TargetMoreLinks as the menu closes.
        FocusItem(app, request.id);
        OnTargetClicked(app, request.id);
        break;
    }
    case AccessibleRequest::Kind::SetValue: {
        // NaN and infinity are dropped here, since lround has no defined result for them.
        if (!app.settingsOpen || !std::isfinite(request.value)) return;
        // The value arrives as percent and is kept in tenths: 47 gives lround(4.7) = 5, and 250
        // gives 25, which the clamp lowers to 10.
        int32_t* volume = request.id == TargetSoundSlider   ? &app.dialogGameSettings.soundVolume
                          : request.id == TargetMusicSlider ? &app.dialogGameSettings.musicVolume
                                                            : nullptr;
        if (!volume) return;
        // The slider shows tenths as percent.
        *volume = std::clamp(static_cast<int32_t>(std::lround(request.value / 10)), 0, 10);
        app.window->Invalidate();
        break;
    }
    }
}

}  // namespace launcher
