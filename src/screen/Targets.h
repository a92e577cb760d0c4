// The ids of the hit targets: every panel registers its clickable boxes under these, and the
// actions tell by them what was clicked. The one list of them; no file keeps a copy.
#pragma once

#include <cstdint>

namespace launcher {

enum TargetId : int32_t {
    TargetClose = 1,
    TargetMinimise = 2,
    TargetLanguageVi = 3,
    TargetLanguageEn = 4,
    TargetNewsTab = 5,
    TargetHistoryTab = 6,
    TargetMain = 7,
    TargetPlayWithoutUpdate = 8,
    TargetSettings = 9,
    TargetRepair = 10,
    TargetOpenFolder = 11,
    TargetRefreshStatus = 12,
    TargetStop = 13,
    TargetPreviousResolution = 14,
    TargetNextResolution = 15,
    TargetWindowed = 16,
    TargetFullScreen = 17,
    TargetLookClassic = 18,
    TargetLookEnhanced = 19,
    TargetVsync = 20,
    TargetSoundSlider = 21,
    TargetMusicSlider = 22,
    TargetCloseOnPlay = 23,
    TargetSave = 24,
    TargetCancel = 25,
    TargetDefaults = 26,
    TargetDialogClose = 27,    // the dialog's cross; it does what Cancel does
    TargetAlert = 28,          // an alert too long for its banner: a click shows it whole, or folds it
    TargetMoreLinks = 29,      // the header's links that do not fit: opens or closes their menu
    TargetOpenGameLog = 40,    // the game's log, offered after the game closed unexpectedly
    TargetGameLanguage = 100,  // + option index
    TargetHeaderLink = 200,    // + link index
    TargetNewsLink = 300,      // + news item index
    // The settings dialog's edit boxes, which take the keyboard focus rather than a click.
    TargetServerEdit = 1001,
    TargetContentUrlEdit = 1002,
    TargetGameFolderEdit = 1003,  // offered on the packaged launcher's first start
    // What a screen reader reads and nobody clicks.
    ReadableStatusLine = 2001,
    ReadableProgressBar = 2002,
    ReadableDialog = 2003,
    ReadableAlert = 2004,  // an alert that fits its banner
};

}  // namespace launcher
