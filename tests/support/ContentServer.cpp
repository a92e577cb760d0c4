/*
 * Publishes a map of files into a temporary folder and serves it with a DevServer, while the
 * global GameFolder points at an empty folder beside it. Republish rewrites the source tree and
 * runs the publisher over it; AddMirror and WriteIndex edit the published tree directly and then
 * have to sign it again. All servers share that one published folder. WrongFiles and
 * LeftoverTemporaries look at what ended up in the game folder.
 */
#include "support/ContentServer.h"

#include "services/Hashing.h"
#include "services/SmallFiles.h"
#include "services/Text.h"
#include "state/AppState.h"
#include "update/Index.h"
#include "ze-publish/Publish.h"

namespace launcher::test {

namespace {

// Removes the old tree first, so a file absent from `files` is gone afterwards. A failed removal
// is not reported, but a failure to create the folder throws.
void WriteTree(const Path& root, const std::map<std::string, std::string>& files) {
    std::error_code error;
    std::filesystem::remove_all(root, error);
    std::filesystem::create_directories(root);
    for (const auto& [path, bytes] : files) WriteFile(root / path, bytes);
}

}  // namespace

Path DevelopmentKey() { return ZE_RELEASE_DEV_KEY; }

publish::SigningOptions DevelopmentSigning() {
    publish::SigningOptions signing;
    signing.releaseKeys = {ZE_RELEASE_DEV_KEY};
    signing.timestampKeys = {ZE_TIMESTAMP_DEV_KEY};
    return signing;
}

void SignForDevelopment(publish::PublishOptions& options) {
    options.signing = DevelopmentSigning();
    options.rootFolder = ZE_ROOT_DEV_FOLDER;
}

std::string Bytes(size_t size, unsigned seed) {
    std::string out(size, '\0');
    // A linear congruential generator in 32-bit unsigned arithmetic, where wrapping is well
    // defined. The multiplier here is odd, so different seeds start from different states.
    uint32_t state = seed * 2654435761u + 12345;
    for (char& c : out) {
        state = state * 1103515245u + 12345;
        // Takes bits 16 to 23, since the lowest bits of such a generator repeat after very few
        // steps.
        c = static_cast<char>(state >> 16);
    }
    return out;
}

ContentServer::ContentServer(const std::map<std::string, std::string>& files,
                             const std::vector<std::string>& launcherFiles)
    : source_(folder_ / "source"), published_(folder_ / "published"), game_(folder_ / "game") {
    std::filesystem::create_directories(game_);
    // The destructor puts this value back, so objects that overlap must end in the reverse order
    // of their creation.
    savedGameFolder_ = GameFolder;
    GameFolder = game_;
    // Comes before the server starts, so the tree is complete when the first request can arrive.
    Republish(files, launcherFiles);
    server_ = std::make_unique<dev::DevServer>(published_);
    server_->Start();
}

ContentServer::~ContentServer() {
    for (const auto& mirror : mirrors_) mirror->Stop();
    server_->Stop();
    GameFolder = savedGameFolder_;
}

void ContentServer::AddMirror() {
    mirrors_.push_back(std::make_unique<dev::DevServer>(published_));
    mirrors_.back()->Start();
    std::string text;
    // The file is rewritten with every mirror so far, one address per line in the order they were
    // added.
    for (const auto& mirror : mirrors_) text += mirror->BaseUrl() + "/\n";
    WriteFile(published_ / "content-url.txt", text);
    Resign();
}

WideString ContentServer::Base() const { return ToWide(server_->BaseUrl()); }

void ContentServer::Republish(const std::map<std::string, std::string>& files,
                              const std::vector<std::string>& launcherFiles) {
    WriteTree(source_, files);
    publish::PublishOptions options;
    options.source = source_;
    options.out = published_;
    options.launcherFiles = launcherFiles;
    SignForDevelopment(options);
    // Must follow SignForDevelopment, which sets the root folder but also fills in the development
    // signing. This replaces it with whatever a test set through signing().
    options.signing = signing_;
    publish::PublishTree(options);
}

void ContentServer::WriteIndex(const std::string& name, const std::string& text) {
    WriteFile(published_ / "content" / name, text);
    Resign();
}

// Signs with the development keys even after a test changed signing(), which affects only
// Republish.
void ContentServer::Resign() { publish::SignRelease(published_, DevelopmentSigning()); }

std::vector<std::string> ContentServer::WrongFiles() const {
    std::vector<std::string> wrong;
    IndexParser parser(ContentIndexMagic);
    // Read from the published folder, so the check follows the latest Republish or WriteIndex.
    const std::string text = ReadFile(published_ / "content" / "content-index.txt");
    parser.Feed(text.data(), text.size());
    for (const Entry& entry : parser.Finish()) {
        // The kind of hash is taken from the digest in the index, so each entry is checked with
        // the one it was listed with.
        if (HashFile(game_ / entry.path, KindOfDigest(entry.hash)) != entry.hash) wrong.push_back(entry.path);
    }
    return wrong;
}

std::vector<std::string> ContentServer::LeftoverTemporaries() const {
    std::vector<std::string> found;
    for (const auto& item : std::filesystem::recursive_directory_iterator(game_)) {
        const auto extension = item.path().extension();
        if (extension == ".part" || extension == ".tmp") found.push_back(item.path().string());
    }
    return found;
}

}  // namespace launcher::test
