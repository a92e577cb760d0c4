// Publishing: turns a folder of game files into the tree a web server serves to the launcher.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "update/Chunker.h"
#include "ze-publish/PublishChunks.h"
#include "ze-publish/PublishTrust.h"

namespace launcher::publish {

// How far the hashing of the files has come.
struct PublishProgress {
    int64_t doneFiles = 0;
    int64_t totalFiles = 0;
    int64_t doneBytes = 0;  // bytes hashed so far
    int64_t totalBytes = 0;
};

struct PublishOptions {
    Path source;  // the folder of game files
    Path out;     // the folder the web server serves; OUT/content/ receives the files
    bool sha1 = false;  // SHA-1 digests instead of SHA-256
    // Paths inside `source` ("/" between folders) listed in "windows-index.txt" instead of
    // "content-index.txt": the launcher's own files.
    std::vector<std::string> launcherFiles;
    // Written to OUT/content-url.txt, one per line, when not empty; http:// or https:// addresses.
    // Launchers prefer them in this order. A file of one line is what older launchers read too;
    // they take no mirror from a file of several.
    std::vector<std::string> mirrorUrls;
    // Above 0: every file also goes into first-install packs of about this many bytes each, in
    // OUT/content/packs/, listed in OUT/content/packs/packs.txt.
    int64_t packBytes = 0;
    // True: every file is also cut into chunks stored in OUT/content/chunks/, listed in
    // OUT/content/chunks/chunks.txt for launchers that read that index, and into a chunk list and
    // a pack of its own (update/FileChunks.h), so that launchers patch changed files by chunks.
    bool chunks = false;
    ChunkSizes chunkSizes = DefaultChunkSizes;
    FileChunkOptions fileChunks;
    // Not empty: the release is signed with these keys (see PublishTrust.h), and everything it
    // vouches for is served as objects too.
    SigningOptions signing;
    // Not empty: the root documents of this folder are published too (see PublishRoots).
    Path rootFolder;
    // Called on the caller's thread a few times a second while files are hashed, and once at the
    // end of that step.
    std::function<void(const PublishProgress&)> progress;
    // Called for files left out on purpose (the player's own settings files).
    std::function<void(const std::string&)> warning;
    // True: OUT is left as it is; the summary says what publishing would write and remove.
    bool dryRun = false;
};

// A file a publication writes or removes, as a path below OUT and its size.
struct TreeChange {
    std::string path;
    int64_t bytes = 0;
};

struct PublishSummary {
    int64_t release = 0;       // the signed release's number; 0 when not signed
    int64_t files = 0;         // entries of both indexes
    int64_t bytes = 0;         // their sizes added up
    int64_t unchanged = 0;     // files OUT already held, left as they were
    int64_t packs = 0;         // packs listed
    int64_t packsWritten = 0;  // packs written anew; the others were already there
    int64_t chunks = 0;             // distinct chunks the chunk index names
    int64_t chunksWritten = 0;      // chunks the store did not hold yet
    int64_t chunkBytesWritten = 0;  // their stored bytes: what this version added to the store
    // What the publication wrote (new files and files whose bytes changed) and removed.
    std::vector<TreeChange> written;
    std::vector<TreeChange> removed;
};

// Copies every file of `source` under OUT/content/ (a reflink where the file system can, never a
// shared inode; a copy already there with the same size and modification time is kept), hashes
// what is served, writes the packs, the indexes and the mirror file atomically, and removes from
// OUT/content/ what the new indexes and pack list no longer name; then signs, publishes the roots,
// and with `signing.legacy` false removes what only older launchers read. Throws std::runtime_error naming the file for a
// name the launcher would refuse, for a link it cannot follow, for OUT inside SOURCE, and for any
// file that cannot be read or written; nothing of the new indexes is written then. Before anything
// is written, the roots, release and timestamp it would serve are checked the way a launcher
// holding OUT's newest root checks them (ze-publish/PublishVerify.h): anything a launcher would
// refuse is refused, with its reason, and OUT is left as it was. A dry run publishes into a copy
// of OUT made of hard links beside it, reports the difference, and removes the copy.
PublishSummary PublishTree(const PublishOptions& options);


}  // namespace launcher::publish
