// A published game on a real loopback server, and an empty game folder to install it into.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Utf.h"
#include "support/TempFolder.h"
#include "ze-devserver/DevServer.h"
#include "ze-publish/Publish.h"

namespace launcher::test {

// The private key of the development release key this build's root trusts.
Path DevelopmentKey();

// Signing with the development keys: the release and a timestamp announcing it at once.
publish::SigningOptions DevelopmentSigning();
// The same for a whole publication, with the development root published beside it.
void SignForDevelopment(publish::PublishOptions& options);

class ContentServer {
public:
    // Publishes `files` (path -> bytes) with ze-publish's library, signed with the development
    // key, and serves the tree. The game folder starts empty and becomes GameFolder until the end.
    explicit ContentServer(const std::map<std::string, std::string>& files,
                           const std::vector<std::string>& launcherFiles = {});
    ~ContentServer();

    // Starts one more server on the same tree and announces it in "/content-url.txt", after the
    // mirrors added before it.
    void AddMirror();

    WideString Base() const;
    dev::DevServer& server() { return *server_; }
    dev::DevServer& mirror(size_t i = 0) { return *mirrors_.at(i); }
    const Path& published() const { return published_; }
    const Path& game() const { return game_; }
    Path GameFile(const std::string& path) const { return game_ / path; }

    // Publishes new bytes for one file.
    void Republish(const std::map<std::string, std::string>& files,
                   const std::vector<std::string>& launcherFiles = {});

    // How the next publications are signed: the development keys unless a test changes them.
    publish::SigningOptions& signing() { return signing_; }

    // Writes an index by hand, for contents the publisher refuses to make, and signs it.
    void WriteIndex(const std::string& name, const std::string& text);

    // Signs the tree as it is served now, after a test changed it by hand.
    void Resign();

    // Every game file as the index lists it, checked against its digest on disk: paths whose file
    // is missing or wrong.
    std::vector<std::string> WrongFiles() const;

    // ".part" and ".tmp" files anywhere in the game folder.
    std::vector<std::string> LeftoverTemporaries() const;

private:
    TempFolder folder_;
    Path source_, published_, game_;
    Path savedGameFolder_;
    publish::SigningOptions signing_ = DevelopmentSigning();
    std::unique_ptr<dev::DevServer> server_;
    std::vector<std::unique_ptr<dev::DevServer>> mirrors_;
};


// Deterministic bytes of a given size, different for each seed.
std::string Bytes(size_t size, unsigned seed);

}  // namespace launcher::test
