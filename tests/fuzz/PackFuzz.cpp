// The pack reader on any bytes, fed in pieces cut where the input says, into a game folder inside
// a scratch folder. Every file the header lists is wanted with the header's own digest and size,
// so the reader tries to write each one. After each input nothing may exist beside the game folder,
// every delivered file must hold bytes of the digest it was recorded with, and no ".part" remains.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "services/Hashing.h"
#include "state/AppState.h"
#include "update/Index.h"
#include "update/Packs.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

// Path to digest and size for every file line of the header at the start of `text`.
PackWanted HeaderFiles(std::string_view text) {
    PackWanted files;
    const size_t end = text.find("\n\n");
    text = text.substr(0, end);
    text.remove_prefix(std::min(text.size(), text.find('\n')));
    while (!text.empty()) {
        if (text.front() == '\n') text.remove_prefix(1);
        const std::string_view line = text.substr(0, text.find('\n'));
        text.remove_prefix(line.size());
        const size_t tab1 = line.find('\t');
        const size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 != std::string_view::npos) {
            WantedFile& file = files[std::string(line.substr(0, tab1))];
            file.hash = line.substr(tab2 + 1);
            try {
                file.size = ParseEntrySize(line.substr(tab1 + 1, tab2 - tab1 - 1));
            } catch (const std::exception&) {
                // The reader refuses such a line itself.
            }
        }
    }
    return files;
}

std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const fs::path& Scratch() {
    static const fs::path folder = fuzz::ScratchFolder("pack");
    return folder;
}

}  // namespace
}  // namespace launcher

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace launcher;
    if (size == 0) return 0;
    const fs::path& scratch = Scratch();
    GameFolder = scratch / "game";
    fs::create_directories(GameFolder);

    const size_t piece = 1 + data[0] % 64 * 16;
    const std::string_view pack(reinterpret_cast<const char*>(data) + 1, size - 1);
    const PackWanted wanted = HeaderFiles(pack);
    PackDigests results;
    PackClaims claims;
    try {
        PackReader reader(wanted, results, &claims);
        for (size_t at = 0; at < pack.size(); at += piece) {
            const std::string_view part = pack.substr(at, piece);
            reader.Feed(part.data(), part.size());
        }
    } catch (const std::exception&) {
        // Refusals are expected; what they leave behind is checked below.
    }

    for (const fs::directory_entry& entry : fs::directory_iterator(scratch)) {
        fuzz::Check(entry.path() == GameFolder, "nothing is written beside the game folder");
    }
    for (const auto& [path, digest] : results) {
        const fs::path file = LocalPathOf(Entry{path, 0, digest});
        fuzz::Check(file.lexically_normal().native().starts_with(GameFolder.native() + "/"),
                    "delivered files are inside the game folder");
        std::string place = file.lexically_normal().lexically_relative(GameFolder).string();
        for (char& c : place) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        fuzz::Check(place != "config.ini" && place != "launcher.ini",
                    "the player's settings files are never written");
        fuzz::Check(HashString(Contents(file), KindOfDigest(digest)) == digest,
                    "a delivered file holds what its digest says");
    }
    // A listed name may itself end in ".part"; a temporary file is one that no delivery explains.
    std::set<fs::path> delivered;
    for (const auto& [path, digest] : results) {
        delivered.insert(LocalPathOf(Entry{path, 0, digest}).lexically_normal());
    }
    for (const auto& [path, file] : wanted) {
        fs::path temporary = LocalPathOf(Entry{path, 0, file.hash});
        temporary += ".part";
        std::error_code error;
        fuzz::Check(!fs::is_regular_file(temporary, error) ||
                        delivered.count(temporary.lexically_normal()) > 0,
                    "no temporary file is left");
    }
    fs::remove_all(GameFolder);
    return 0;
}
