// Where the game of a launcher installed in a programs folder goes (see Bootstrap.h): a visible
// folder the player can find, "~/Games/ZE Velor" unless the player chose another, the choice kept
// in $XDG_CONFIG_HOME/ze-velor/game-folder (one line, an absolute path) so that every later start
// finds the same game. A game installed before the choice existed, in $XDG_DATA_HOME/ze-velor, is
// kept where it is.
#pragma once

#include "platform/Files.h"

namespace launcher {

// Where the choice is kept; empty when neither XDG_CONFIG_HOME nor HOME is set.
Path GameFolderChoiceFile();

// The kept choice; empty when none is kept or the file does not hold an absolute path.
Path KeptGameFolder();

// Keeps `folder` as the choice; false when it cannot be written or is not an absolute path.
bool KeepGameFolder(const Path& folder);

// "~/Games/ZE Velor"; empty without HOME.
Path DefaultGameFolder();

// The kept choice, else a former install's folder, else the default; a folder not yet kept is
// kept now, so that later starts use it. Empty when none can be named. `firstChoice` tells that
// the default was taken now: the window then offers another folder.
Path ChosenGameFolder(bool& firstChoice);

// Set by the packaged launcher for its copy on the first start, to the packaged program: the
// copy's settings dialog offers the game folder, and a save of another one starts that program
// again to put the game there.
inline constexpr char OfferGameFolderVariable[] = "ZE_OFFER_GAME_FOLDER";

// The folder a player typed: an absolute path, or one below the home folder written "~/...";
// empty for anything else.
Path TypedGameFolder(const std::string& text);

// Removes `folder` when it holds only what a first start made there before the player chose
// another one: the launcher's copy `program`, its state folder and its settings files.
void RemoveUnusedGameFolder(const Path& folder, const Path& program);

}  // namespace launcher
