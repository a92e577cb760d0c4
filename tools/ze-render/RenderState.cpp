/*
 * Fills the application state from a JSON document by looking up each member's name in a table of
 * small reader functions. A reader checks the value's type and range and stores it in the field it
 * was bound to; nested objects go through the same lookup with their own tables, and errors carry
 * the dotted path of the key. Values that need more than a plain store are collected in locals and
 * applied once the whole document has been read. Besides the app, the code writes the process-wide
 * language, game folder and progress counters, so a second call overwrites what the first one set
 * there.
 */
#include "ze-render/RenderState.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>

#include "screen/Frame.h"
#include "screen/Targets.h"
#include "screen/SettingsView.h"
#include "services/Json.h"
#include "services/LauncherSettings.h"
#include "services/Text.h"
#include "shell/SettingsController.h"
#include "state/AppState.h"

namespace launcher::render {

namespace {

using Reader = std::function<void(const JsonValue&, const std::string&)>;

// Never returns, so the converters below can use the value right after their check. A bad nested
// value reads like: state key "Status.pingMs": expected a whole number from ...
[[noreturn]] void WrongType(const std::string& key, const char* expected) {
    throw std::runtime_error("state key \"" + key + "\": expected " + expected);
}

bool ToBool(const JsonValue& v, const std::string& key) {
    // Strict on purpose of the format: 0, 1 and "true" are refused, not converted.
    if (v.type != JsonType::Bool) WrongType(key, "true or false");
    return v.boolean;
}

int64_t ToInteger(const JsonValue& v, const std::string& key, int64_t low, int64_t high) {
    // The parser delivers numbers as doubles. Comparing with the floor refuses fractions such as
    // 1.5, and NaN as well, because NaN differs from itself; an infinity passes that test but
    // fails a bound. The bounds are inclusive and are quoted in the message.
    if (v.type != JsonType::Number || v.number != std::floor(v.number) || v.number < static_cast<double>(low) ||
        v.number > static_cast<double>(high)) {
        WrongType(key, ("a whole number from " + std::to_string(low) + " to " + std::to_string(high)).c_str());
    }
    return static_cast<int64_t>(v.number);
}

int32_t ToInt32(const JsonValue& v, const std::string& key) {
    return static_cast<int32_t>(ToInteger(v, key, INT32_MIN, INT32_MAX));
}

float ToFloat(const JsonValue& v, const std::string& key) {
    // Infinity and NaN are refused here so that they do not reach layout arithmetic. The result
    // has float precision, about seven significant digits, even where the caller stores it in a
    // double.
    if (v.type != JsonType::Number || !std::isfinite(v.number)) WrongType(key, "a number");
    return static_cast<float>(v.number);
}

std::string ToText(const JsonValue& v, const std::string& key) {
    if (v.type != JsonType::String) WrongType(key, "a string");
    return v.text;
}

// Applies each member of `object` through the reader of its name.
void ReadObject(const JsonValue& object, const std::string& prefix,
                const std::map<std::string, Reader, std::less<>>& readers) {
    // An empty prefix marks the top level, which has no key of its own to name in the message.
    if (object.type != JsonType::Object) WrongType(prefix.empty() ? "(document)" : prefix, "an object");
    // Values are stored as the loop goes, without rollback: when a later member is refused, the
    // earlier ones have already been applied. If two members write the same field, as
    // ServerAddress and CurrentGameSettings.serverIp do, the later one wins.
    for (const auto& [name, value] : object.members) {
        const std::string key = prefix.empty() ? name : prefix + "." + name;
        const auto reader = readers.find(name);
        // Refusing unknown names makes a misspelt key an error instead of a silently ignored
        // setting. A new field therefore needs an entry in its table before a document may name
        // it.
        if (reader == readers.end()) throw std::runtime_error("unknown state key \"" + key + "\"");
        reader->second(value, key);
    }
}

// This and the factories below capture the target by reference, so the target must outlive the
// reader. The tables are built in the call to ReadObject and dropped after it, which keeps locals
// usable as targets.
Reader Int(int32_t& target) {
    return [&target](const JsonValue& v, const std::string& key) { target = ToInt32(v, key); };
}
Reader Int64(int64_t& target) {
    return [&target](const JsonValue& v, const std::string& key) {
        // 2 to the power of 53 is the end of the range in which a double holds each whole number
        // exactly; negative values are refused.
        target = ToInteger(v, key, 0, int64_t{1} << 53);
    };
}
Reader Bool(bool& target) {
    return [&target](const JsonValue& v, const std::string& key) { target = ToBool(v, key); };
}
// A language given as "english": true or false.
Reader LanguageReader(UiLanguage& target) {
    return [&target](const JsonValue& v, const std::string& key) {
        target = ToBool(v, key) ? UiLanguage::English : UiLanguage::Vietnamese;
    };
}
// An enumeration given as any 32-bit number: a state outside the named values is painted as well.
template <typename E>
Reader AnyEnumerated(E& target) {
    return
        [&target](const JsonValue& v, const std::string& key) { target = static_cast<E>(ToInt32(v, key)); };
}
// The accepted range follows the counter's own type, so changing that type changes what a document
// may contain. The assignment is an atomic store.
template <typename T>
Reader AtomicInt(std::atomic<T>& target) {
    return [&target](const JsonValue& v, const std::string& key) {
        target = static_cast<T>(ToInteger(v, key, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    };
}
// An enumeration given as its number, from 0 to `last`.
template <typename E>
E ToEnumerated(const JsonValue& v, const std::string& key, E last) {
    // Assumes that the enumeration counts up from 0 without gaps and that `last` is its highest
    // value. With a last value of 2, the numbers 0, 1 and 2 pass and 3 is refused. An enumerator
    // added after `last` stays refused until the callers' argument is changed.
    return static_cast<E>(ToInteger(v, key, 0, static_cast<int64_t>(last)));
}
template <typename E>
Reader Enumerated(E& target, E last) {
    return [&target, last](const JsonValue& v, const std::string& key) { target = ToEnumerated(v, key, last); };
}
template <typename E>
Reader AtomicEnumerated(std::atomic<E>& target, E last) {
    return [&target, last](const JsonValue& v, const std::string& key) { target = ToEnumerated(v, key, last); };
}
// A text of both languages: one string for both, or an object with "en" and "vi".
Reader Pair(TextPair& target) {
    return [&target](const JsonValue& v, const std::string& key) {
        // Checked before the conversion so that a number or an array is reported under its key.
        if (v.type != JsonType::String && v.type != JsonType::Object) {
            WrongType(key, "a text, or an object of \"en\" and \"vi\" texts");
        }
        target = LocalizedPair(v);
    };
}
Reader AtomicBool(std::atomic<bool>& target) {
    return [&target](const JsonValue& v, const std::string& key) { target = ToBool(v, key); };
}
Reader Text(std::string& target) {
    return [&target](const JsonValue& v, const std::string& key) { target = ToText(v, key); };
}
Reader Wide(WideString& target) {
    return [&target](const JsonValue& v, const std::string& key) { target = ToWide(ToText(v, key)); };
}

// Members left out of the object keep the value the settings already have, so a document can
// change the width alone. The full key is passed on as the prefix, giving names such as
// "DialogGameSettings.width" in errors. Numbers are checked for the 32-bit range, not for being
// sensible sizes or volumes.
Reader GameSettingsReader(GameSettings& s) {
    return [&s](const JsonValue& v, const std::string& key) {
        ReadObject(v, key,
                   {{"width", Int(s.width)},
                    {"height", Int(s.height)},
                    {"windowed", Bool(s.windowed)},
                    {"fullscreenMode", Wide(s.fullscreenMode)},
                    {"soundVolume", Int(s.soundVolume)},
                    {"musicVolume", Int(s.musicVolume)},
                    {"locale", Text(s.locale)},
                    {"vsync", Bool(s.vsync)},
                    {"look", Text(s.look)},
                    {"serverIp", Text(s.serverIp)},
                    {"serverPort", Int(s.serverPort)}});
    };
}

// The same scheme as for the game settings, except that the language is given as a flag named
// "english".
Reader LauncherSettingsReader(LauncherSettings& s) {
    return [&s](const JsonValue& v, const std::string& key) {
        ReadObject(v, key,
                   {{"english", LanguageReader(s.language)},
                    {"contentUrl", Text(s.contentUrl)},
                    {"closeOnPlay", Bool(s.closeOnPlay)}});
    };
}

// The state is limited to the values up to Down; the counts and the ping may be any 32-bit number,
// negative ones included.
Reader StatusReader(ServerStatus& s) {
    return [&s](const JsonValue& v, const std::string& key) {
        ReadObject(v, key,
                   {{"state", Enumerated(s.state, ServerState::Down)},
                    {"pingMs", Int(s.pingMs)},
                    {"serverCount", Int(s.serverCount)},
                    {"maxLoad", Int(s.maxLoad)},
                    {"players", Int(s.players)}});
    };
}

// The JSON text of a value, for handing a nested document to the news reader as it was sent.
void WriteJson(const JsonValue& v, std::string& out) {
    switch (v.type) {
    case JsonType::Null: out += "null"; break;
    case JsonType::Bool: out += v.boolean ? "true" : "false"; break;
    case JsonType::Number: {
        char buffer[32];
        // Seventeen significant digits are enough for a double to survive the trip through text:
        // 0.1 is written as 0.10000000000000001, which reads back as the same double.
        std::snprintf(buffer, sizeof buffer, "%.17g", v.number);
        out += buffer;
        break;
    }
    case JsonType::String:
        AppendJsonString(out, v.text);
        break;
    case JsonType::Array:
        out += '[';
        for (size_t i = 0; i < v.elements.size(); ++i) {
            if (i) out += ',';
            // Appends to the same string at each depth, so nesting needs no temporary texts; the
            // recursion goes as deep as the document.
            WriteJson(v.elements[i], out);
        }
        out += ']';
        break;
    case JsonType::Object:
        out += '{';
        // Members are written in the order in which they are held, without sorting.
        for (size_t i = 0; i < v.members.size(); ++i) {
            if (i) out += ',';
            AppendJsonString(out, v.members[i].key);
            out += ':';
            WriteJson(v.members[i].value, out);
        }
        out += '}';
        break;
    }
}

}  // namespace

// Works in three steps: reset the app, read the document into fields and locals, then derive what
// depends on several keys. The reset comes before parsing, so the old state is gone even when the
// text turns out to be malformed. After an exception the app may be partly filled and should be
// reset before it is used again.
RenderSetup ApplyStateDocument(AppState& app, std::string_view json) {
    ResetApplicationState(app);
    const JsonValue document = ParseJson(json);
    RenderSetup setup;
    // Zero stands for Vietnamese, which is therefore the language when the key is missing.
    int32_t language = 0;
    bool newsOffline = false;
    // Optional because a missing key differs from an explicit false; the difference is settled
    // after reading.
    std::optional<bool> newsLoaded;
    bool haveNews = false;
    std::string gameFolder;
    std::string background;
    double elapsed = 0;
    ReadObject(document, "",
               {{"Phase", AnyEnumerated(app.phase)},
                {"ResultKind", AnyEnumerated(app.resultKind)},
                {"ResultCount", Int(app.resultCount)},
                {"PausedShare",
                 [&app](const JsonValue& v, const std::string& key) { app.pausedShare = ToFloat(v, key); }},
                {"ResultSavedBytes", Int64(app.resultSavedBytes)},
                {"ResultMessage", Pair(app.resultMessage)},
                {"UiLanguage",
                 [&language](const JsonValue& v, const std::string& key) {
                     // Unlike the settings' "english" flag, this key takes a number: 0 for
                     // Vietnamese, 1 for English.
                     language = static_cast<int32_t>(ToInteger(v, key, 0, 1));
                 }},
                {"UpdateRunning", AtomicBool(app.updateRunning)},
                {"LaunchRunning", Bool(app.launchRunning)},
                {"LaunchWaitsForPrefix", Bool(app.launchWaitsForPrefix)},
                {"GameRunning", Bool(app.gameRunning)},
                {"NewReleaseOut", Bool(app.newReleaseOut)},
                {"UpdatingBeforePlay", Bool(app.updatingBeforePlay)},
                {"PlayUnchecked", Bool(app.playUnchecked)},
                {"PrefixFailed", Bool(app.prefixFailed)},
                {"PackagedLauncher",
                 [&app](const JsonValue& v, const std::string& key) {
                     if (v.type != JsonType::String) WrongType(key, "a path");
                     app.packagedLauncher = Path(v.text);
                 }},
                {"ReleaseInstalled", Bool(app.releaseInstalled)},
                {"StatusRunning", AtomicBool(app.statusRunning)},
                {"RepairMode", Bool(app.repairMode)},
                {"CloseRequested", AtomicBool(app.closeRequested)},
                {"PlayAfterUpdate", Bool(app.playAfterUpdate)},
                {"SelfUpdateAllowed", Bool(app.selfUpdateAllowed)},
                {"NewsArrived", Bool(app.newsArrived)},
                {"ClientHash", Text(app.clientHash)},
                {"ServerAddress", Text(app.gameSettings.serverIp)},
                {"ProgressPhase", AtomicEnumerated(Progress.phase, ProgressPhase::Downloading)},
                {"ProgressDoneBytes", AtomicInt(Progress.doneBytes)},
                {"ProgressTotalBytes", AtomicInt(Progress.totalBytes)},
                {"ProgressDoneCount", AtomicInt(Progress.doneCount)},
                {"ProgressTotalCount", AtomicInt(Progress.totalCount)},
                {"ProgressFromPacks", AtomicBool(Progress.fromPacks)},
                {"ProgressPlannedBytes", AtomicInt(Progress.plannedBytes)},
                {"ProgressPlannedCount", AtomicInt(Progress.plannedCount)},
                {"ProgressKeptBytes", AtomicInt(Progress.keptBytes)},
                {"ProgressInstalling", AtomicBool(Progress.installing)},
                {"HoverTarget", Int(app.hoverTarget)},
                {"AlertOpen", Bool(app.alertOpen)},
                {"LinksMenuOpen", Bool(app.linksMenuOpen)},
                {"KeyFocus", Int(app.keyFocus)},
                {"PressedTarget", Int(app.pressedTarget)},
                {"DraggingSlider", Int(app.draggingSlider)},
                {"NewsTab", Enumerated(app.newsTab, NewsTab::History)},
                {"NewsScroll",
                 [&app](const JsonValue& v, const std::string& key) { app.newsScroll = ToFloat(v, key); }},
                {"SettingsOpen", Bool(app.settingsOpen)},
                {"DialogError", Pair(app.dialogError)},
                {"GameFolder", Text(gameFolder)},
                {"Status", StatusReader(app.status)},
                {"DialogGameSettings", GameSettingsReader(app.dialogGameSettings)},
                {"DialogLauncherSettings", LauncherSettingsReader(app.dialogLauncherSettings)},
                {"CurrentGameSettings", GameSettingsReader(app.gameSettings)},
                {"CurrentLauncherSettings", LauncherSettingsReader(app.launcherSettings)},
                {"News",
                 [&app, &haveNews](const JsonValue& v, const std::string& key) {
                     if (v.type != JsonType::Object) WrongType(key, "a news document (an object)");
                     // WriteJson appends, so old text has to go first. The fields are not filled
                     // here but after the loop, once the loaded and offline flags are known, which
                     // makes the order of the keys irrelevant.
                     app.news.text.clear();
                     WriteJson(v, app.news.text);
                     haveNews = true;
                 }},
                {"NewsOffline", Bool(newsOffline)},
                {"NewsLoaded",
                 [&newsLoaded](const JsonValue& v, const std::string& key) { newsLoaded = ToBool(v, key); }},
                {"ElapsedSeconds",
                 [&elapsed](const JsonValue& v, const std::string& key) { elapsed = ToFloat(v, key); }},
                {"TickMs",
                 [&setup](const JsonValue& v, const std::string& key) {
                     setup.time.tickMs = ToInteger(v, key, 0, INT64_MAX / 2);
                 }},
                {"FocusedEdit",
                 [&app](const JsonValue& v, const std::string& key) {
                     // The check uses the named targets while the message spells the numbers out,
                     // so a change to those constants needs a change to the text too.
                     const int32_t id = ToInt32(v, key);
                     if (id != 0 && id != TargetServerEdit && id != TargetContentUrlEdit &&
                         id != TargetGameFolderEdit) {
                         WrongType(key, "0, 1001, 1002 or 1003");
                     }
                     app.focusedEdit = id;
                 }},
                {"Background", Text(background)}});

    // These globals are assigned whether or not their keys were present: without "GameFolder" the
    // folder becomes an empty path.
    InterfaceLanguage = language == 1 ? UiLanguage::English : UiLanguage::Vietnamese;
    GameFolder = Path(gameFolder);
    setup.background = Path(background);
    // The frame is painted 1000 s after the clock's start, the phase having begun `elapsed` before.
    setup.time.nowNs = 1'000'000'000'000LL;
    // A fixed clock makes elapsed times repeatable. With ElapsedSeconds at 2.5 the start is
    // 1,000,000,000,000 - 2,500,000,000 = 997,500,000,000 ns; without the key, start and present
    // coincide.
    Progress.startNs = setup.time.nowNs - static_cast<int64_t>(elapsed * 1e9);
    // An explicit NewsLoaded wins; otherwise the news counts as loaded exactly when the document
    // contained some. False together with a News object thus gives a state with text present but
    // not marked as loaded.
    app.news.loaded = newsLoaded.value_or(haveNews);
    app.news.offline = newsOffline;
    if (haveNews) FillNewsFields(app.news);
    // The edit boxes exist only while the settings are open. The returned setup owns them and the
    // app gets plain pointers, so the caller must keep the setup alive for as long as the app is
    // painted or otherwise uses them.
    if (app.settingsOpen) {
        setup.serverEdit = std::make_unique<EditBox>();
        setup.serverEdit->id = TargetServerEdit;
        setup.contentUrlEdit = std::make_unique<EditBox>();
        setup.contentUrlEdit->id = TargetContentUrlEdit;
        app.serverEdit = setup.serverEdit.get();
        app.contentUrlEdit = setup.contentUrlEdit.get();
        setup.gameFolderEdit = std::make_unique<EditBox>();
        setup.gameFolderEdit->id = TargetGameFolderEdit;
        app.gameFolderEdit = setup.gameFolderEdit.get();
        // Comes after the three pointers are set, because the app is the only route by which these
        // two calls can reach the new boxes.
        FillEditBoxes(app);
        LayoutEditControls(app);
    }
    // Moving the setup to the caller moves the owning pointers, not the boxes, so the addresses
    // stored in the app stay valid.
    return setup;
}

}  // namespace launcher::render
