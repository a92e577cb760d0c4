// The install record: for each index path, the digest its file had when last verified or
// installed, kept in ".launcher-index" in the game folder.
#pragma once

#include <map>
#include <string>

namespace launcher {

// Keys in plain byte order, as written in the file.
using InstallRecord = std::map<std::string, std::string>;

// Empty when the file is missing, unreadable, not a regular file or longer than an index may be;
// malformed lines are ignored, and of two lines with the same key the later wins.
InstallRecord LoadInstallRecord();

// Replaces the file whole after flushing the game folder's files to the disk, so that the record
// never names a digest its file may not have after a power loss. A failure keeps the old file.
void SaveInstallRecord(const InstallRecord& record);

// True once a run has installed a whole release in this folder: the mark
// ".launcher/installed" is made at the end of a run that succeeded, never by one that stopped or
// failed, so a first install cut short never counts. Later runs that stop leave it: the folder
// still holds a game that started before.
bool WholeReleaseInstalled();

// Makes that mark; a failure leaves the folder without it until the next successful run.
void RecordWholeRelease();

}  // namespace launcher
