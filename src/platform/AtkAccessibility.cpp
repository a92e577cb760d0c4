/*
 * Shows the launcher's window to screen readers through ATK and its bridge, and carries their
 * requests back. A watch on the session bus looks whether a screen reader listens; the thread that
 * finds one loads ATK, makes the objects in Tree and runs a GLib loop for good. Update leaves the
 * newest tree under a mutex and schedules one idle source on that loop, where Apply compares it
 * with the kept objects and signals the differences. Requests take the other way, from the ATK
 * callbacks through Ask to the function given to Start. ATK must be loaded before the types are
 * registered, and the types before the first object is made.
 */
#include "platform/AtkAccessibility.h"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <dlfcn.h>
#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Environment.h"
#include "platform/SessionBus.h"

namespace launcher {

namespace {

// ---- ATK, loaded when a screen reader listens ----------------------------------------------------

// The few functions of ATK and its AT-SPI bridge the objects use, taken from the libraries once
// they are loaded; the launcher itself links neither.
struct AtkFunctions {
    // The pointers are null until LoadAtk fills them, so nothing here may be called before it has
    // returned true. Each type is written out by hand and must match the library's function.
    GType (*objectType)() = nullptr;
    GType (*componentType)() = nullptr;
    GType (*actionType)() = nullptr;
    GType (*valueType)() = nullptr;
    GType (*textType)() = nullptr;
    GType (*windowType)() = nullptr;
    GType (*utilType)() = nullptr;
    AtkStateSet* (*stateSetNew)() = nullptr;
    gboolean (*stateSetAdd)(AtkStateSet*, AtkStateType) = nullptr;
    void (*setName)(AtkObject*, const gchar*) = nullptr;
    void (*setDescription)(AtkObject*, const gchar*) = nullptr;
    void (*setParent)(AtkObject*, AtkObject*) = nullptr;
    void (*notifyState)(AtkObject*, AtkState, gboolean) = nullptr;
    void (*focusTrackerNotify)(AtkObject*) = nullptr;
    AtkRange* (*rangeNew)(gdouble, gdouble, const gchar*) = nullptr;
    int (*bridgeInit)(int*, char***) = nullptr;
    void (*bridgeSetContext)(GMainContext*) = nullptr;
};

// Written by LoadAtk on the bridge's thread before the first object exists, and read on that
// thread afterwards, so it needs no lock.
AtkFunctions Atk;

// Looks one function up and casts it to the type of the field it goes into. dlsym knows nothing of
// signatures, so a wrongly declared field would show itself only when called.
template <class F>
bool Take(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

// Loads the bridge, which brings ATK with it. False when the desktop has no bridge installed.
bool LoadAtk() {
    // A lookup through this handle also searches the libraries the bridge depends on, which is how
    // the atk_ names below are found. RTLD_NOW lets an unresolvable function fail here and not in
    // the middle of a later call. The library stays loaded, since registered types point into it.
    void* library = dlopen("libatk-bridge-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    // The chain stops at the first missing name and leaves the later fields null; RunAtk then
    // gives up before it registers a type.
    return Take(library, "atk_object_get_type", Atk.objectType) &&
           Take(library, "atk_component_get_type", Atk.componentType) &&
           Take(library, "atk_action_get_type", Atk.actionType) &&
           Take(library, "atk_value_get_type", Atk.valueType) &&
           Take(library, "atk_text_get_type", Atk.textType) &&
           Take(library, "atk_window_get_type", Atk.windowType) &&
           Take(library, "atk_util_get_type", Atk.utilType) &&
           Take(library, "atk_state_set_new", Atk.stateSetNew) &&
           Take(library, "atk_state_set_add_state", Atk.stateSetAdd) &&
           Take(library, "atk_object_set_name", Atk.setName) &&
           Take(library, "atk_object_set_description", Atk.setDescription) &&
           Take(library, "atk_object_set_parent", Atk.setParent) &&
           Take(library, "atk_object_notify_state_change", Atk.notifyState) &&
           Take(library, "atk_focus_tracker_notify", Atk.focusTrackerNotify) &&
           Take(library, "atk_range_new", Atk.rangeNew) &&
           Take(library, "atk_bridge_adaptor_init", Atk.bridgeInit) &&
           Take(library, "atk_bridge_set_event_context", Atk.bridgeSetContext);
}

// ---- The objects -----------------------------------------------------------------------------------

// What one object says, in UTF-8 and in characters, as the bridge's thread keeps it.
struct NodeData {
    int32_t id = 0;
    // 0 for what lies directly in the window, else the id of the node that holds this one.
    int32_t parent = 0;
    AccessibleRole role = AccessibleRole::None;
    std::string name;
    std::string description;
    std::string text;  // an entry's text
    std::string valueText;
    // In the window's unscaled units; Extents multiplies by pixelsPerDip.
    Rect rect;
    bool enabled = true;
    bool focusable = false;
    bool focused = false;
    bool checked = false;
    bool live = false;
    float value = 0;
    // The upper end of the range, which starts at 0. A progress bar with 0 or less is reported as
    // indeterminate.
    float maximum = 0;
    float step = 0;
    int caret = 0;  // in characters
    // Set by Retire. Someone else's reference can keep the object alive after it has left the
    // tree; from then on it reports itself defunct and passes no requests on.
    bool gone = false;
    // The references belong to Tree.nodes, so a pointer must leave this list before Retire drops
    // its object.
    std::vector<AtkObject*> children;  // the window's and the dialog's, not owned
};

// The instance as GObject lays it out: the AtkObject has to come first, so that one pointer serves
// as both. GObject allocates the memory and runs no C++ constructors, so the strings and vectors
// live behind a pointer that NodeInit fills and Finalize deletes.
struct ZeNode {
    AtkObject parent;
    NodeData* data;
};

// Adds no slots of its own; it gives RegisterType the class size for the four types.
struct ZeNodeClass {
    AtkObjectClass parent;
};

// The type ids are 0 until RegisterTypes has run. The other three derive from NodeType and so
// share its data, component and action.
GType NodeType = 0;   // every object: a component with an action
GType RangeType = 0;  // and a value
GType TextType = 0;   // and a text
GType FrameType = 0;  // and a window

// AtkObject's own class, kept so that Finalize can pass the call on.
GObjectClass* NodeParentClass = nullptr;

// An unchecked cast, valid just for instances of NodeType and the types derived from it, the root
// and the frame included.
NodeData& DataOf(gpointer object) { return *reinterpret_cast<ZeNode*>(object)->data; }
AtkObject* AsAtk(gpointer object) { return reinterpret_cast<AtkObject*>(object); }

// The state the bridge's thread keeps: the objects, the window's place, the requests' way out.
struct Objects {
    // Null until RunAtk sets it; Ask does nothing before that.
    AccessibilityBridge* bridge = nullptr;
    AtkObject* root = nullptr;
    AtkObject* frame = nullptr;
    // Keyed by the node's id. The root and the frame are not in here.
    std::map<int32_t, AtkObject*> nodes;  // one reference each
    AccessibleWindow window;
    // The id last told as focused, 0 for none.
    int32_t focused = 0;
};

// Belongs to the bridge's thread alone, hence no lock; other threads hand their data over through
// AccessibilityBridge::Update.
Objects Tree;

// ---- Text helpers ------------------------------------------------------------------------------

// Bus strings end at a NUL: one inside a text from outside becomes a blank.
std::string Utf8(WideView text) {
    std::string utf8 = Utf16ToUtf8(text);
    // Each NUL is swapped for one blank, so no character is lost to the functions below, which
    // read up to the first NUL: "ab", NUL, "c" counts as 4 characters and not as 2.
    std::replace(utf8.begin(), utf8.end(), '\0', ' ');
    return utf8;
}

// Counts code points, not bytes: "é" takes two bytes and counts 1. The -1 makes GLib read up to
// the NUL.
int CharCount(const std::string& text) { return static_cast<int>(g_utf8_strlen(text.c_str(), -1)); }

// The characters [start, end) of `text`; end -1 is its end.
std::string Slice(const std::string& text, int start, int end) {
    const int count = CharCount(text);
    // The end is settled first, then start is held within 0 to end, so a reversed range comes out
    // empty. In "hello", (2, -1) gives "llo", while (4, 2) becomes (2, 2) and gives "".
    if (end < 0 || end > count) end = count;
    start = std::clamp(start, 0, end);
    // Characters differ in byte length, so both offsets are turned into pointers by walking the
    // text.
    const char* from = g_utf8_offset_to_pointer(text.c_str(), start);
    const char* to = g_utf8_offset_to_pointer(text.c_str(), end);
    return std::string(from, to);
}

// What the Text interface reads: an entry's text, else the label's name.
const std::string& TextOf(const NodeData& data) {
    // A label has its words in the name, which is why UpdateObject also tells a label's new name
    // as a text change.
    return data.role == AccessibleRole::Entry ? data.text : data.name;
}

// The word (or the blanks) around offset: [start, end) in characters.
void WordAround(const std::string& text, int offset, int& start, int& end) {
    const int count = CharCount(text);
    std::vector<gunichar> chars;
    // Unpacked into code points, so that the loops below can step by character in both directions.
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) chars.push_back(g_utf8_get_char(p));
    offset = std::clamp(offset, 0, count);
    const auto space = [&](int i) { return g_unichar_isspace(chars[static_cast<size_t>(i)]); };
    // Walks back to just after the previous blank. In "one two", offset 1 gives start 0, and so
    // does offset 3, the blank itself, because the character before it is not a blank.
    start = offset;
    while (start > 0 && !space(start - 1)) --start;
    // Runs to the end of the word and then over the blanks after it, so neighbouring words leave
    // no gap: "one two" splits into [0, 4) and [4, 7).
    end = offset;
    while (end < count && !space(end)) ++end;
    while (end < count && space(end)) ++end;
}

// ---- The interfaces ----------------------------------------------------------------------------

AtkRole RoleOf(AccessibleRole role) {
    switch (role) {
    case AccessibleRole::PushButton: return ATK_ROLE_PUSH_BUTTON;
    case AccessibleRole::Link: return ATK_ROLE_LINK;
    case AccessibleRole::PageTab: return ATK_ROLE_PAGE_TAB;
    case AccessibleRole::RadioButton: return ATK_ROLE_RADIO_BUTTON;
    case AccessibleRole::CheckBox: return ATK_ROLE_CHECK_BOX;
    case AccessibleRole::Slider: return ATK_ROLE_SLIDER;
    case AccessibleRole::ProgressBar: return ATK_ROLE_PROGRESS_BAR;
    case AccessibleRole::Entry: return ATK_ROLE_ENTRY;
    case AccessibleRole::Label: return ATK_ROLE_LABEL;
    case AccessibleRole::Dialog: return ATK_ROLE_DIALOG;
    case AccessibleRole::None: break;
    }
    // Reached for None, which Apply leaves out of the tree.
    return ATK_ROLE_UNKNOWN;
}

// The roles that offer the "click" action; sliders, entries, labels and the rest have none.
bool Pressable(const NodeData& data) {
    switch (data.role) {
    case AccessibleRole::PushButton:
    case AccessibleRole::Link:
    case AccessibleRole::PageTab:
    case AccessibleRole::RadioButton:
    case AccessibleRole::CheckBox: return true;
    default: return false;
    }
}

// Passes a request on to the launcher. Nothing in Tree changes here: the result shows once the
// launcher sends a new tree.
void Ask(AccessibleRequest::Kind kind, int32_t id, float value = 0) {
    if (Tree.bridge) Tree.bridge->Ask(AccessibleRequest{kind, id, value});
}

gint NChildren(AtkObject* object) {
    // The root's one child is kept in Tree.frame and not in its child list. RefChild and
    // IndexInParent make the same exception and have to agree with this count.
    if (object == Tree.root) return Tree.frame ? 1 : 0;
    return static_cast<gint>(DataOf(object).children.size());
}

AtkObject* RefChild(AtkObject* object, gint index) {
    // The caller gets a reference of its own and drops it when done. Without g_object_ref that
    // drop would use up the one Tree holds.
    if (object == Tree.root) return index == 0 && Tree.frame ? AsAtk(g_object_ref(Tree.frame)) : nullptr;
    const auto& children = DataOf(object).children;
    if (index < 0 || static_cast<size_t>(index) >= children.size()) return nullptr;
    return AsAtk(g_object_ref(children[static_cast<size_t>(index)]));
}

gint IndexInParent(AtkObject* object) {
    if (object == Tree.frame) return 0;
    AtkObject* parent = object->accessible_parent;
    if (!parent || parent == Tree.root) return -1;
    const auto& children = DataOf(parent).children;
    const auto at = std::find(children.begin(), children.end(), object);
    // An object taken out of its container still names it as parent, so it may be missing from the
    // list; -1 says it has no place.
    return at == children.end() ? -1 : static_cast<gint>(at - children.begin());
}

AtkStateSet* RefStateSet(AtkObject* object) {
    // A new set for each call, owned by the caller.
    AtkStateSet* set = Atk.stateSetNew();
    const NodeData& data = DataOf(object);
    // A retired object reports this one state, whatever its last data says.
    if (data.gone) {
        Atk.stateSetAdd(set, ATK_STATE_DEFUNCT);
        return set;
    }
    Atk.stateSetAdd(set, ATK_STATE_VISIBLE);
    Atk.stateSetAdd(set, ATK_STATE_SHOWING);
    if (data.enabled) {
        Atk.stateSetAdd(set, ATK_STATE_ENABLED);
        Atk.stateSetAdd(set, ATK_STATE_SENSITIVE);
    }
    if (data.focusable) Atk.stateSetAdd(set, ATK_STATE_FOCUSABLE);
    if (data.focused) Atk.stateSetAdd(set, ATK_STATE_FOCUSED);
    switch (data.role) {
    case AccessibleRole::CheckBox:
    case AccessibleRole::RadioButton:
        Atk.stateSetAdd(set, ATK_STATE_CHECKABLE);
        if (data.checked) Atk.stateSetAdd(set, ATK_STATE_CHECKED);
        break;
    // The same checked flag means "selected" on a tab and "checked" on the two roles above.
    // UpdateObject chooses by the same rule when it tells a change.
    case AccessibleRole::PageTab:
        Atk.stateSetAdd(set, ATK_STATE_SELECTABLE);
        if (data.checked) Atk.stateSetAdd(set, ATK_STATE_SELECTED);
        break;
    case AccessibleRole::Entry:
        Atk.stateSetAdd(set, ATK_STATE_EDITABLE);
        Atk.stateSetAdd(set, ATK_STATE_SINGLE_LINE);
        break;
    case AccessibleRole::Slider: Atk.stateSetAdd(set, ATK_STATE_HORIZONTAL); break;
    case AccessibleRole::ProgressBar:
        if (data.maximum <= 0) Atk.stateSetAdd(set, ATK_STATE_INDETERMINATE);
        break;
    case AccessibleRole::Dialog: Atk.stateSetAdd(set, ATK_STATE_MODAL); break;
    default: break;
    }
    // Being active is a matter of the window, so it comes from Tree.window and not from the
    // frame's NodeData.
    if (object == Tree.frame && Tree.window.active) Atk.stateSetAdd(set, ATK_STATE_ACTIVE);
    return set;
}

// ATK frees attribute sets with g_free, so the struct and both strings must come from GLib's
// allocator and not from new.
AtkAttribute* NewAttribute(const char* name, const char* value) {
    auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    attribute->name = g_strdup(name);
    attribute->value = g_strdup(value);
    return attribute;
}

// A live label carries the attributes web browsers give a polite live region.
AtkAttributeSet* Attributes(AtkObject* object) {
    // A null GSList is the empty list, so an object without attributes needs no allocation.
    AtkAttributeSet* set = nullptr;
    if (object == Tree.root || object == Tree.frame) return set;
    if (DataOf(object).live) {
        set = g_slist_prepend(set, NewAttribute("live", "polite"));
        set = g_slist_prepend(set, NewAttribute("container-live", "polite"));
        set = g_slist_prepend(set, NewAttribute("atomic", "true"));
    }
    return set;
}

// Runs when the last reference is gone. The data goes first; the parent's finalize must still
// follow to release what AtkObject holds, such as the name.
void Finalize(GObject* object) {
    delete reinterpret_cast<ZeNode*>(object)->data;
    NodeParentClass->finalize(object);
}

// Runs once, for NodeType. The derived types pass no class init and inherit these slots, so the
// parent looked up here is AtkObject's class and not NodeType itself.
void NodeClassInit(gpointer klass, gpointer) {
    NodeParentClass = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
    static_cast<GObjectClass*>(klass)->finalize = Finalize;
    auto* atk = static_cast<AtkObjectClass*>(klass);
    atk->get_n_children = NChildren;
    atk->ref_child = RefChild;
    atk->get_index_in_parent = IndexInParent;
    atk->ref_state_set = RefStateSet;
    atk->get_attributes = Attributes;
}

// GObject calls this for the derived types too, so data is set by the time g_object_new returns.
void NodeInit(GTypeInstance* instance, gpointer) { reinterpret_cast<ZeNode*>(instance)->data = new NodeData; }

// Component: places on the screen, in the window, or in the parent.
void Extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
    const AccessibleWindow& window = Tree.window;
    const float s = window.pixelsPerDip;
    // The frame's and the root's NodeData is not filled with a rectangle, so they take the fixed
    // 1000 by 620 layout: 1500 by 930 pixels at a scale of 1.5.
    Rect rect = AsAtk(component) == Tree.frame || AsAtk(component) == Tree.root
                    ? Rect{0, 0, 1000, 620}
                    : DataOf(component).rect;
    float left = rect.left * s;
    float top = rect.top * s;
    // The window's position is in pixels already and is added after scaling. With left 100, scale
    // 1.5 and the window at x 40, the screen place is 190 and the place in the window 150.
    if (coords == ATK_XY_SCREEN) {
        left += static_cast<float>(window.x);
        top += static_cast<float>(window.y);
    } else if (coords == ATK_XY_PARENT) {
        // Rectangles are measured from the window's corner, so something directly in the frame is
        // already relative to its parent. For the contents of a dialog, the dialog's own corner is
        // taken off.
        AtkObject* parent = AsAtk(component)->accessible_parent;
        if (parent && parent != Tree.frame && parent != Tree.root) {
            left -= DataOf(parent).rect.left * s;
            top -= DataOf(parent).rect.top * s;
        }
    }
    // The caller may pass null for what it does not want.
    if (x) *x = static_cast<gint>(std::lround(left));
    if (y) *y = static_cast<gint>(std::lround(top));
    if (width) *width = static_cast<gint>(std::lround(rect.Width() * s));
    if (height) *height = static_cast<gint>(std::lround(rect.Height() * s));
}

// TRUE says that the request was passed on. The focused state follows when a later tree reports
// it.
gboolean GrabFocus(AtkComponent* component) {
    if (AsAtk(component) == Tree.frame || AsAtk(component) == Tree.root) return FALSE;
    const NodeData& data = DataOf(component);
    if (!data.focusable || data.gone) return FALSE;
    Ask(AccessibleRequest::Kind::Focus, data.id);
    return TRUE;
}

AtkLayer Layer(AtkComponent* component) {
    return AsAtk(component) == Tree.frame ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

void ComponentInit(gpointer iface, gpointer) {
    auto* component = static_cast<AtkComponentIface*>(iface);
    component->get_extents = Extents;
    component->grab_focus = GrabFocus;
    component->get_layer = Layer;
}

// Action: one, "click", on what a click presses.
gint NActions(AtkAction* action) {
    if (AsAtk(action) == Tree.frame || AsAtk(action) == Tree.root) return 0;
    return Pressable(DataOf(action)) ? 1 : 0;
}

// A disabled button still lists its action, but pressing it is refused here.
gboolean DoAction(AtkAction* action, gint index) {
    if (index != 0 || NActions(action) == 0) return FALSE;
    const NodeData& data = DataOf(action);
    if (!data.enabled || data.gone) return FALSE;
    Ask(AccessibleRequest::Kind::Press, data.id);
    return TRUE;
}

const gchar* ActionName(AtkAction* action, gint index) {
    // Points to a literal, which the caller must not free.
    return index == 0 && NActions(action) > 0 ? "click" : nullptr;
}

void ActionInit(gpointer iface, gpointer) {
    auto* action = static_cast<AtkActionIface*>(iface);
    action->get_n_actions = NActions;
    action->do_action = DoAction;
    action->get_name = ActionName;
}

// Value: a slider's or the progress bar's.
void CurrentValue(AtkValue* value, GValue* out) {
    // The GValue arrives without a type and has to get one before a number can be stored; the same
    // goes for the three functions below.
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, DataOf(value).value);
}

void MaximumValue(AtkValue* value, GValue* out) {
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, DataOf(value).maximum);
}

void MinimumValue(AtkValue*, GValue* out) {
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, 0);
}

void MinimumIncrement(AtkValue* value, GValue* out) {
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, DataOf(value).step);
}

// Asks the launcher for a new value, held to the slider's range: with a maximum of 100, a wish for
// 130 asks for 100. NaN would pass through the clamp unchanged, so values that are not finite are
// dropped first.
void SetValue(AtkValue* value, gdouble wanted) {
    const NodeData& data = DataOf(value);
    if (data.role != AccessibleRole::Slider || data.gone || !std::isfinite(wanted)) return;
    Ask(AccessibleRequest::Kind::SetValue, data.id, static_cast<float>(std::clamp<double>(wanted, 0, data.maximum)));
}

gboolean SetCurrentValue(AtkValue* value, const GValue* wanted) {
    // g_value_get_double works on a GValue holding a double, so the type is checked before
    // reading.
    if (!G_VALUE_HOLDS_DOUBLE(wanted) || DataOf(value).role != AccessibleRole::Slider) return FALSE;
    SetValue(value, g_value_get_double(wanted));
    return TRUE;
}

void ValueAndText(AtkValue* value, gdouble* current, gchar** text) {
    const NodeData& data = DataOf(value);
    if (current) *current = data.value;
    // The caller frees the copy; null says that the number has no wording of its own.
    if (text) *text = data.valueText.empty() ? nullptr : g_strdup(data.valueText.c_str());
}

AtkRange* Range(AtkValue* value) { return Atk.rangeNew(0, DataOf(value).maximum, nullptr); }

gdouble Increment(AtkValue* value) { return DataOf(value).step; }

// ATK has an older set of calls built on GValue and a newer one with plain numbers. Both are
// filled in and read the same NodeData, so they have to stay in step.
void ValueInit(gpointer iface, gpointer) {
    auto* value = static_cast<AtkValueIface*>(iface);
    value->get_current_value = CurrentValue;
    value->get_maximum_value = MaximumValue;
    value->get_minimum_value = MinimumValue;
    value->get_minimum_increment = MinimumIncrement;
    value->set_current_value = SetCurrentValue;
    value->get_value_and_text = ValueAndText;
    value->get_range = Range;
    value->get_increment = Increment;
    value->set_value = SetValue;
}

// Text: an entry's text and caret, a label's words. One line each.
gchar* GetText(AtkText* text, gint start, gint end) {
    // The slice is a temporary, so the caller gets a copy to free with g_free.
    return g_strdup(Slice(TextOf(DataOf(text)), start, end).c_str());
}

gint CharacterCount(AtkText* text) { return CharCount(TextOf(DataOf(text))); }

gint CaretOffset(AtkText* text) {
    const NodeData& data = DataOf(text);
    return data.role == AccessibleRole::Entry ? data.caret : 0;
}

gunichar CharacterAt(AtkText* text, gint offset) {
    const std::string one = Slice(TextOf(DataOf(text)), offset, offset + 1);
    // At the offset just past the last character the slice is empty, and 0 says there is none.
    return one.empty() ? 0 : g_utf8_get_char(one.c_str());
}

gchar* StringAt(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
    const std::string& whole = TextOf(DataOf(text));
    const int count = CharCount(whole);
    // Starts out as the whole text, which is the answer for lines, sentences and paragraphs alike,
    // since a text here is one line.
    int from = 0;
    int to = count;
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
        from = std::clamp(offset, 0, count);
        to = std::min(from + 1, count);
    } else if (granularity == ATK_TEXT_GRANULARITY_WORD) {
        WordAround(whole, offset, from, to);
    }
    if (start) *start = from;
    if (end) *end = to;
    return g_strdup(Slice(whole, from, to).c_str());
}

// The older call with boundaries, turned into a granularity. Word start and word end give the same
// stretch, and what is neither character nor word becomes the line.
gchar* TextAt(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    AtkTextGranularity granularity = ATK_TEXT_GRANULARITY_LINE;
    if (boundary == ATK_TEXT_BOUNDARY_CHAR) granularity = ATK_TEXT_GRANULARITY_CHAR;
    if (boundary == ATK_TEXT_BOUNDARY_WORD_START || boundary == ATK_TEXT_BOUNDARY_WORD_END) {
        granularity = ATK_TEXT_GRANULARITY_WORD;
    }
    return StringAt(text, offset, granularity, start, end);
}

// The whole text is one run without attributes, so a reader that steps from run to run is done
// after the first.
AtkAttributeSet* RunAttributes(AtkText* text, gint, gint* start, gint* end) {
    if (start) *start = 0;
    if (end) *end = CharacterCount(text);
    return nullptr;
}

// Places of single characters are not known, so each offset gives the rectangle of the whole
// object. The cast holds because TextType inherits the component interface from NodeType.
void CharacterExtents(AtkText* text, gint, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
    Extents(reinterpret_cast<AtkComponent*>(text), x, y, width, height, coords);
}

gint NSelections(AtkText*) { return 0; }

void TextInit(gpointer iface, gpointer) {
    auto* text = static_cast<AtkTextIface*>(iface);
    text->get_text = GetText;
    text->get_character_count = CharacterCount;
    text->get_caret_offset = CaretOffset;
    text->get_character_at_offset = CharacterAt;
    text->get_string_at_offset = StringAt;
    text->get_text_at_offset = TextAt;
    text->get_run_attributes = RunAttributes;
    text->get_character_extents = CharacterExtents;
    text->get_n_selections = NSelections;
}

// AtkWindow brings signals and no methods, so there is nothing to fill in.
void NoInterfaceInit(gpointer, gpointer) {}

// The toolkit side of ATK: the root, and the global event listeners through which the bridge
// hears the objects' signals (emission hooks on the signal the listener names,
// "Toolkit:AtkType:signal").
struct Listener {
    // Removing a hook takes both the signal and the hook's own id.
    guint signal = 0;
    gulong hook = 0;
};
std::map<guint, Listener> Listeners;
// Starts at 1, because AddListener returns 0 for failure.
guint NextListener = 1;

guint AddListener(GSignalEmissionHook listener, const gchar* eventType) {
    // "Gtk:AtkObject:children-changed" gives the type "AtkObject" and the signal
    // "children-changed"; the toolkit's name in front is not looked at.
    gchar** parts = g_strsplit(eventType, ":", 3);
    guint id = 0;
    if (g_strv_length(parts) == 3) {
        // Finds types already registered, so RegisterTypes has to run before the bridge starts and
        // adds its listeners.
        const GType type = g_type_from_name(parts[1]);
        const guint signal = type ? g_signal_lookup(parts[2], type) : 0;
        if (signal != 0) {
            // Detail 0 hears the signal with whatever detail it carries. The hook owns the copy of
            // the event's name, and g_free releases it when the hook goes.
            const gulong hook = g_signal_add_emission_hook(signal, 0, listener, g_strdup(eventType), g_free);
            id = NextListener++;
            Listeners[id] = Listener{signal, hook};
        }
    }
    g_strfreev(parts);
    return id;
}

void RemoveListener(guint id) {
    const auto found = Listeners.find(id);
    if (found == Listeners.end()) return;
    g_signal_remove_emission_hook(found->second.signal, found->second.hook);
    Listeners.erase(found);
}

AtkObject* Root() { return Tree.root; }
const gchar* ToolkitName() { return "ZE Velor Launcher"; }
const gchar* ToolkitVersion() { return "2.0"; }

// One pair of sizes serves the four types, since the derived ones add no fields. Static types last
// as long as the process and their names must be unique, so this may run once per name.
GType RegisterType(GType parent, const char* name, GClassInitFunc classInit, GInstanceInitFunc instanceInit) {
    GTypeInfo info{};
    info.class_size = sizeof(ZeNodeClass);
    info.class_init = classInit;
    info.instance_size = sizeof(ZeNode);
    info.instance_init = instanceInit;
    return g_type_register_static(parent, name, &info, static_cast<GTypeFlags>(0));
}

void AddInterface(GType type, GType iface, GInterfaceInitFunc init) {
    GInterfaceInfo info{init, nullptr, nullptr};
    g_type_add_interface_static(type, iface, &info);
}

// Needs the functions LoadAtk takes. NodeType comes first because the others derive from it.
void RegisterTypes() {
    NodeType = RegisterType(Atk.objectType(), "ZeAccessible", NodeClassInit, NodeInit);
    AddInterface(NodeType, Atk.componentType(), ComponentInit);
    AddInterface(NodeType, Atk.actionType(), ActionInit);
    RangeType = RegisterType(NodeType, "ZeAccessibleRange", nullptr, nullptr);
    AddInterface(RangeType, Atk.valueType(), ValueInit);
    TextType = RegisterType(NodeType, "ZeAccessibleText", nullptr, nullptr);
    AddInterface(TextType, Atk.textType(), TextInit);
    FrameType = RegisterType(NodeType, "ZeAccessibleFrame", nullptr, nullptr);
    AddInterface(FrameType, Atk.windowType(), NoInterfaceInit);
    // The interfaces' signals exist once a class that has them does; the bridge looks them up.
    for (GType type : {NodeType, RangeType, TextType, FrameType}) g_type_class_unref(g_type_class_ref(type));

    // This class reference is kept, so the overrides stay in place. They must be set before
    // bridgeInit, which asks for the root and adds its listeners through them.
    auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(Atk.utilType()));
    util->add_global_event_listener = AddListener;
    util->remove_global_event_listener = RemoveListener;
    util->get_root = Root;
    util->get_toolkit_name = ToolkitName;
    util->get_toolkit_version = ToolkitVersion;
}

// An object's GType is fixed when it is made, so Apply makes a new object when a node's role
// changes.
GType TypeFor(AccessibleRole role) {
    if (role == AccessibleRole::Slider || role == AccessibleRole::ProgressBar) return RangeType;
    if (role == AccessibleRole::Entry || role == AccessibleRole::Label) return TextType;
    return NodeType;
}

// The caller owns the one reference. The fields are written directly, so no change of role is
// signalled.
AtkObject* NewObject(GType type, AtkRole role) {
    AtkObject* object = AsAtk(g_object_new(type, nullptr));
    object->role = role;
    object->layer = ATK_LAYER_WIDGET;
    return object;
}

// ---- Applying a tree -----------------------------------------------------------------------------

NodeData DataFrom(const AccessibleNode& node) {
    NodeData data;
    data.id = node.id;
    data.parent = node.parent;
    data.role = node.accessible.role;
    data.name = Utf8(node.accessible.name);
    data.description = Utf8(node.accessible.description);
    data.text = Utf8(node.accessible.text);
    data.valueText = Utf8(node.accessible.valueText);
    data.rect = node.rect;
    data.enabled = node.enabled;
    data.focusable = node.focusable;
    data.focused = node.focused;
    data.checked = node.accessible.checked;
    data.live = node.accessible.live;
    data.value = node.accessible.value;
    data.maximum = node.accessible.maximum;
    data.step = node.accessible.step;
    // The caret arrives in UTF-16 units and is held within the text. Converting the part before it
    // and counting gives characters: for "a", an emoji of two units and "b", a caret of 3 becomes
    // 2.
    const size_t caret = std::min(static_cast<size_t>(std::max(node.accessible.caret, 0)), node.accessible.text.size());
    data.caret = CharCount(Utf8(WideView(node.accessible.text).substr(0, caret)));
    return data;
}

// Tells what changed in a text: the part removed, then the part put in its place.
void TellTextChange(AtkObject* object, const std::string& before, const std::string& after) {
    if (before == after) return;
    // The common start is compared byte by byte and then taken back to the start of a character.
    // "é" (C3 A9) and "è" (C3 A8) share their first byte; head returns from 1 to 0, and the whole
    // letter is replaced.
    size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
    while (head > 0 && (static_cast<unsigned char>(before[head]) & 0xC0) == 0x80) --head;
    // The common end stops short of the common start, so no byte counts twice: from "aa" to "aaa",
    // head is 2, tail stays 0 and one "a" is inserted at 2. Tail is then shortened if it would
    // begin inside a character.
    size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    while (tail > 0 && (static_cast<unsigned char>(before[before.size() - tail]) & 0xC0) == 0x80) --tail;
    // One position in characters serves both signals, as the insertion happens where the removed
    // part was. From "hello" to "help", 2 characters go at 3, then 1 comes in at 3.
    const int at = CharCount(before.substr(0, head));
    const std::string removed = before.substr(head, before.size() - head - tail);
    const std::string inserted = after.substr(head, after.size() - head - tail);
    if (!removed.empty()) {
        g_signal_emit_by_name(object, "text-remove", at, CharCount(removed), removed.c_str());
    }
    if (!inserted.empty()) {
        g_signal_emit_by_name(object, "text-insert", at, CharCount(inserted), inserted.c_str());
    }
}

// Brings a kept object to its new data, telling each change.
void UpdateObject(AtkObject* object, NodeData fresh) {
    NodeData& data = DataOf(object);
    const NodeData old = data;
    // The child list is carried over because DataFrom leaves it empty. Were it lost, SetChildren
    // would take the children for new and announce them again.
    fresh.children = std::move(data.children);
    // Stored before the first signal: listeners run during the emission and may read the object
    // back through the callbacks above.
    data = std::move(fresh);
    if (old.name != data.name) {
        Atk.setName(object, data.name.c_str());
        if (data.role == AccessibleRole::Label) TellTextChange(object, old.name, data.name);
    }
    if (old.description != data.description) Atk.setDescription(object, data.description.c_str());
    if (old.enabled != data.enabled) {
        Atk.notifyState(object, ATK_STATE_ENABLED, data.enabled);
        Atk.notifyState(object, ATK_STATE_SENSITIVE, data.enabled);
    }
    // A changed focus is stored but not told here; Apply tells it after the objects are in place.
    if (old.focusable != data.focusable) Atk.notifyState(object, ATK_STATE_FOCUSABLE, data.focusable);
    if (old.checked != data.checked) {
        Atk.notifyState(object, data.role == AccessibleRole::PageTab ? ATK_STATE_SELECTED : ATK_STATE_CHECKED,
                        data.checked);
    }
    // The wording or the maximum can change while the number stays the same, so all three are
    // compared.
    if (old.value != data.value || old.valueText != data.valueText || old.maximum != data.maximum) {
        g_object_notify(G_OBJECT(object), "accessible-value");
    }
    if (data.role == AccessibleRole::Entry) {
        TellTextChange(object, old.text, data.text);
        // A new text tells the caret again even at the same offset, since it now stands in other
        // words.
        if (old.caret != data.caret || old.text != data.text) {
            g_signal_emit_by_name(object, "text-caret-moved", data.caret);
        }
    }
}

AtkObject* CreateObject(NodeData data) {
    AtkObject* object = NewObject(TypeFor(data.role), RoleOf(data.role));
    Atk.setName(object, data.name.c_str());
    Atk.setDescription(object, data.description.c_str());
    // Moved last, because the lines above still read from it. The object has no parent yet;
    // SetChildren gives it one.
    DataOf(object) = std::move(data);
    return object;
}

// Brings the children of `container` from what they were to `wanted`, telling the removals (last
// first, at their old places) and then the additions (first first, at their new places). When the
// objects that stay change their order, all are told removed and added again.
void SetChildren(AtkObject* container, const std::vector<AtkObject*>& wanted) {
    // The live list, changed one step at a time, so that a listener asking for the children during
    // a signal sees the state just announced.
    std::vector<AtkObject*>& children = DataOf(container).children;
    if (children == wanted) return;
    // The children that stay, in their old and in their new order. From A B C to A C D both are A
    // C, so B is removed at 1 and D added at 2. From A B to B A they differ, so both are removed
    // and added again.
    std::vector<AtkObject*> keptBefore;
    std::vector<AtkObject*> keptAfter;
    for (AtkObject* child : children) {
        if (std::find(wanted.begin(), wanted.end(), child) != wanted.end()) keptBefore.push_back(child);
    }
    for (AtkObject* child : wanted) {
        if (std::find(children.begin(), children.end(), child) != children.end()) keptAfter.push_back(child);
    }
    const bool reordered = keptBefore != keptAfter;
    // Counts down to 0 without going below it, which the unsigned index could not show. Going
    // backwards leaves the places of the children still to be checked unchanged.
    for (size_t i = children.size(); i-- > 0;) {
        AtkObject* child = children[i];
        const bool stays = !reordered && std::find(wanted.begin(), wanted.end(), child) != wanted.end();
        if (stays) continue;
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        g_signal_emit_by_name(container, "children-changed::remove", static_cast<guint>(i), child);
    }
    // What is left stands in the order of wanted, and before each step the first i places already
    // match it, so inserting at i never goes past the end. This relies on wanted holding no child
    // twice.
    for (size_t i = 0; i < wanted.size(); ++i) {
        AtkObject* child = wanted[i];
        if (i < children.size() && children[i] == child) continue;
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(i), child);
        // A kept child can get another container when the object of its parent was made anew under
        // the same id.
        if (child->accessible_parent != container) Atk.setParent(child, container);
        g_signal_emit_by_name(container, "children-changed::add", static_cast<guint>(i), child);
    }
}

// Drops Tree's reference to an object that has left the window. The flag is set before the signal,
// so a listener that asks for the states gets the defunct one, and the child list is emptied
// because it holds no references.
void Retire(AtkObject* object) {
    NodeData& data = DataOf(object);
    data.gone = true;
    data.children.clear();
    Atk.notifyState(object, ATK_STATE_DEFUNCT, TRUE);
    g_object_unref(object);
}

void Apply(AccessibilityBridge::Pending pending) {
    // Read before the window is replaced, to tell further down whether it became active or
    // inactive.
    const bool wasActive = Tree.window.active;
    Tree.window = pending.window;
    const std::string title = Utf8(pending.tree.title);
    if (title != (Tree.frame->name ? Tree.frame->name : "")) {
        Atk.setName(Tree.frame, title.c_str());
        Atk.setName(Tree.root, title.c_str());
    }

    // The objects to keep, to make, and to retire.
    std::map<int32_t, AtkObject*> next;
    std::vector<AtkObject*> made;
    for (const AccessibleNode& node : pending.tree.nodes) {
        // Nodes without a role get no object, and of several nodes with the same id the first
        // counts.
        if (node.accessible.role == AccessibleRole::None || next.count(node.id)) continue;
        NodeData data = DataFrom(node);
        const auto kept = Tree.nodes.find(node.id);
        // An object is kept if its role and parent are the same. Otherwise a new one takes over
        // the id and the old one stays behind in Tree.nodes to be retired.
        if (kept != Tree.nodes.end() && DataOf(kept->second).role == data.role &&
            DataOf(kept->second).parent == data.parent) {
            next[node.id] = kept->second;
            // Taken out as it is kept, so that what remains after the loop is exactly what has to
            // be retired.
            Tree.nodes.erase(kept);
            UpdateObject(next[node.id], std::move(data));
        } else {
            AtkObject* object = CreateObject(std::move(data));
            next[node.id] = object;
            made.push_back(object);
        }
    }
    std::map<int32_t, AtkObject*> retired = std::move(Tree.nodes);
    Tree.nodes = std::move(next);

    // Who holds whom: the window its top objects and the dialog, the dialog its own.
    std::map<AtkObject*, std::vector<AtkObject*>> held;
    // Gives the frame an entry even when the tree is empty, so that its last children are removed.
    held[Tree.frame];
    for (const AccessibleNode& node : pending.tree.nodes) {
        const auto object = Tree.nodes.find(node.id);
        if (object == Tree.nodes.end() || DataOf(object->second).id != node.id) continue;
        // Every object may hold others; one that holds none now lets go of those it held.
        held[object->second];
        // A node whose parent is 0 or has no object goes directly into the window.
        const auto parent = node.parent != 0 ? Tree.nodes.find(node.parent) : Tree.nodes.end();
        AtkObject* container = parent != Tree.nodes.end() ? parent->second : Tree.frame;
        auto& children = held[container];
        // Keeps a repeated id from being listed twice, as SetChildren requires.
        if (std::find(children.begin(), children.end(), object->second) == children.end()) {
            children.push_back(object->second);
        }
    }
    // Containers that went away let go of theirs first.
    for (auto& [id, object] : retired) SetChildren(object, {});
    // Retired objects leave their kept containers here, while Tree's reference still holds them;
    // the next loop drops it.
    for (auto& [container, children] : held) SetChildren(container, children);
    for (auto& [id, object] : retired) Retire(object);

    if (wasActive != Tree.window.active) {
        Atk.notifyState(Tree.frame, ATK_STATE_ACTIVE, Tree.window.active);
        g_signal_emit_by_name(Tree.frame, Tree.window.active ? "activate" : "deactivate");
    }

    // The focus last, once the object it goes to is known to the screen reader.
    int32_t focused = 0;
    for (const auto& [id, object] : Tree.nodes) {
        if (DataOf(object).focused) focused = id;
    }
    // An object that has been retired is no longer found under its id, so it is not told that it
    // lost the focus.
    if (focused != Tree.focused) {
        const auto before = Tree.nodes.find(Tree.focused);
        if (before != Tree.nodes.end()) Atk.notifyState(before->second, ATK_STATE_FOCUSED, FALSE);
        Tree.focused = focused;
        const auto now = Tree.nodes.find(focused);
        if (now != Tree.nodes.end()) {
            Atk.notifyState(now->second, ATK_STATE_FOCUSED, TRUE);
            Atk.focusTrackerNotify(now->second);
        }
    }
}

// Runs once on the bridge's thread for each source Update attaches. TakePending has released the
// mutex by the time Apply starts, so Update does not wait while the signals go out.
gboolean ApplyPending(gpointer data) {
    auto* bridge = static_cast<AccessibilityBridge*>(data);
    if (std::optional<AccessibilityBridge::Pending> pending = bridge->TakePending()) Apply(std::move(*pending));
    return G_SOURCE_REMOVE;
}

// ---- Watching for a screen reader ------------------------------------------------------------------

GMainContext* BridgeContext = nullptr;  // the bridge's thread's, once live

// The match rules in StartWatch spell these names out again, so a change here has to be made there
// too.
constexpr const char* A11yBusName = "org.a11y.Bus";
constexpr const char* A11yBusPath = "/org/a11y/bus";
constexpr const char* StatusInterface = "org.a11y.Status";

// The watch costs no thread of its own: a filter on a bus connection of its own sees the signals
// on the bus library's worker thread, which the process has anyway, and starts the bridge's
// thread only when a screen reader may listen.
struct Watch {
    AccessibilityBridge* bridge = nullptr;
    GDBusConnection* bus = nullptr;
    // Stays true once a screen reader was found, which keeps later signals from starting a second
    // bridge.
    std::atomic<bool> looking{false};  // a thread reads the flags or runs the bridge
    bool started = false;              // ATK is loaded (the bridge's thread only)
};

Watch TheWatch;

// No reply within two seconds, an error or a value of another type all count as "off". The call
// must not start the service just by asking.
bool ReadFlag(const char* property) {
    GVariant* reply = g_dbus_connection_call_sync(
        TheWatch.bus, A11yBusName, A11yBusPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", StatusInterface, property), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
    if (!reply) return false;
    // Unpacking the variant gives a reference of its own, so the value and the reply are both
    // released.
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool on = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return on;
}

// Asks the bus daemon and not the accessibility bus, so the question itself starts nothing.
bool BusHasOwner() {
    GVariant* reply = g_dbus_connection_call_sync(
        TheWatch.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", A11yBusName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// Without the accessibility bus no screen reader runs (asking its flags would start it).
bool ScreenReaderListens() {
    // The owner is checked first and the flags are read just when there is one; either flag is
    // enough.
    return BusHasOwner() && (ReadFlag("IsEnabled") || ReadFlag("ScreenReaderEnabled"));
}

// Loads ATK and publishes the window's objects; runs this thread's loop for good after.
void RunAtk(GMainContext* context) {
    // Any return before SetLive leaves the bridge not live: Update drops the trees it is given,
    // and the window works as before.
    if (!LoadAtk()) return;
    RegisterTypes();
    Tree.bridge = TheWatch.bridge;
    Tree.root = NewObject(NodeType, ATK_ROLE_APPLICATION);
    Tree.frame = NewObject(FrameType, ATK_ROLE_FRAME);
    // NewObject gave it the layer of a widget.
    Tree.frame->layer = ATK_LAYER_WINDOW;
    Atk.setParent(Tree.frame, Tree.root);
    Atk.setName(Tree.root, ToolkitName());
    Atk.setName(Tree.frame, ToolkitName());
    if (Atk.bridgeInit(nullptr, nullptr) != 0) return;
    // Puts the bridge's own sources on this thread's context, so the loop below answers the screen
    // reader's calls.
    Atk.bridgeSetContext(context);
    // Must be set before SetLive, because Update uses it as soon as Live() is true.
    BridgeContext = context;
    TheWatch.bridge->SetLive();
    TheWatch.bridge->CallLive();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    g_main_loop_run(loop);
}

// Looks at the flags on a thread of its own, which becomes the bridge's thread when a screen
// reader listens and ends otherwise.
void Look() {
    // Made this thread's default before any other work, so that GLib code run here which asks for
    // the default context gets this one.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    if (ScreenReaderListens()) {
        TheWatch.started = true;
        RunAtk(context);
        return;  // the bridge could not start: no second try
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    // Cleared last, when the context has been given back, so that a later signal can start the
    // next look.
    TheWatch.looking = false;
}

void LookSoon() {
    // Tests and claims in one step, so that several signals in quick succession start one thread.
    if (TheWatch.looking.exchange(true)) return;
    try {
        std::thread(Look).detach();
    } catch (const std::system_error&) {
        // Given back, so that a later signal can try again.
        TheWatch.looking = false;
    }
}

// On the bus library's worker thread: the accessibility bus appearing, or its flags changing,
// sends a look at them. Every message goes on.
GDBusMessage* Filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    // The filter sees outgoing messages too. Returning the message passes it on; returning null
    // would swallow it.
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL) return message;
    const char* member = g_dbus_message_get_member(message);
    const char* interface = g_dbus_message_get_interface(message);
    GVariant* body = g_dbus_message_get_body(message);
    if (!member || !interface || !body) return message;
    bool look = false;
    // The body's type is checked before it is unpacked. "&s" borrows the strings from the body, so
    // they are not freed and must not outlive it.
    if (std::strcmp(member, "NameOwnerChanged") == 0 && std::strcmp(interface, "org.freedesktop.DBus") == 0 &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) {
        const gchar* name = nullptr;
        const gchar* owner = nullptr;
        g_variant_get(body, "(&s&s&s)", &name, nullptr, &owner);
        // An empty new owner means that the accessibility bus went away, which needs no look.
        look = std::strcmp(name, A11yBusName) == 0 && *owner != '\0';
    } else if (std::strcmp(member, "PropertiesChanged") == 0 &&
               std::strcmp(interface, "org.freedesktop.DBus.Properties") == 0 &&
               g_variant_is_of_type(body, G_VARIANT_TYPE("(sa{sv}as)"))) {
        const gchar* changed = nullptr;
        g_variant_get_child(body, 0, "&s", &changed);
        look = std::strcmp(changed, StatusInterface) == 0;
    }
    // Handed to another thread because a look waits for replies, and replies come in through this
    // worker thread.
    if (look) LookSoon();
    return message;
}

// Waits for the answer, so the rule is in force before the first look and no change slips in
// between. An error is ignored and leaves the watch without that signal.
void AddMatch(const char* rule) {
    GVariant* reply = g_dbus_connection_call_sync(TheWatch.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "AddMatch", g_variant_new("(s)", rule),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
}

// The first look, on a thread of its own: connects, asks for the two signals, and looks.
void StartWatch(AccessibilityBridge* bridge) {
    // The bridge finds the accessibility bus through the session bus's address in the
    // environment; without it, it would start a bus of its own.
    const auto environment = GetEnvironment("DBUS_SESSION_BUS_ADDRESS");
    if (!environment || environment->empty()) return;
    const auto disabled = GetEnvironment("NO_AT_BRIDGE");
    if (disabled && *disabled == "1") return;
    // The bridge and the bus are set before the filter goes in, as a signal may start a look at
    // once that uses both.
    TheWatch.bridge = bridge;
    TheWatch.bus = ConnectToBus(*environment);
    if (!TheWatch.bus) return;
    g_dbus_connection_add_filter(TheWatch.bus, Filter, nullptr, nullptr);
    AddMatch("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
             "member='NameOwnerChanged',arg0='org.a11y.Bus'");
    AddMatch("type='signal',sender='org.a11y.Bus',interface='org.freedesktop.DBus.Properties',"
             "member='PropertiesChanged',path='/org/a11y/bus'");
    // This thread does the first look itself; the mark keeps signals that arrive meanwhile from
    // starting another.
    TheWatch.looking = true;
    Look();
}

}  // namespace

AccessibilityBridge& AccessibilityBridge::Start(std::function<void()> live,
                                                std::function<void(AccessibleRequest)> request) {
    // Made on the first call; later calls return the same bridge and ignore their arguments. It is
    // never deleted, because the detached threads go on using it.
    static AccessibilityBridge* bridge = [&] {
        auto* made = new AccessibilityBridge;
        made->onLive_ = std::move(live);
        made->onRequest_ = std::move(request);
        try {
            // Connecting and asking can wait seconds for the bus, so it happens away from the
            // caller's thread.
            std::thread(StartWatch, made).detach();
        } catch (const std::system_error&) {
            // No thread, no screen reader support; the window works the same.
        }
        return made;
    }();
    return *bridge;
}

void AccessibilityBridge::Update(AccessibleTree tree, const AccessibleWindow& window) {
    // A tree sent before the bridge is live is dropped, so the launcher should send one when its
    // live callback runs.
    if (!Live()) return;
    std::lock_guard lock(mutex_);
    // Replaces a tree still waiting: of three updates before the loop gets to run, the third alone
    // is applied.
    pending_ = Pending{std::move(tree), window};
    if (scheduled_) return;
    scheduled_ = true;
    // Attached to the bridge's context, so ApplyPending runs on that thread whichever thread
    // called Update. The context takes its own reference, and ours is dropped.
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, ApplyPending, this, nullptr);
    g_source_attach(source, BridgeContext);
    g_source_unref(source);
}

// Ask and CallLive call out with the mutex held, so once this returns neither callback is running
// or will run again. The bridge's thread and its objects go on.
void AccessibilityBridge::Stop() {
    std::lock_guard lock(mutex_);
    onLive_ = nullptr;
    onRequest_ = nullptr;
}

std::optional<AccessibilityBridge::Pending> AccessibilityBridge::TakePending() {
    std::lock_guard lock(mutex_);
    // Cleared under the same lock that takes the tree, so an Update arriving later schedules a new
    // source.
    scheduled_ = false;
    // The exchange leaves pending_ empty; moving out of the optional alone would leave it holding
    // an emptied tree.
    return std::exchange(pending_, std::nullopt);
}

// Calls the launcher on the bridge's thread with the mutex held. The callback should hand the work
// on and return, since Update and Stop wait for it.
void AccessibilityBridge::Ask(const AccessibleRequest& request) {
    std::lock_guard lock(mutex_);
    if (onRequest_) onRequest_(request);
}

// The release order makes what this thread wrote before, BridgeContext above all, visible to a
// thread that reads the flag with acquire.
void AccessibilityBridge::SetLive() { live_.store(true, std::memory_order_release); }

// Called after SetLive, so a tree the launcher sends in response is not dropped. The mutex is held
// during the callback here too.
void AccessibilityBridge::CallLive() {
    std::lock_guard lock(mutex_);
    if (onLive_) onLive_();
}

}  // namespace launcher
