#include "support/ServiceFixture.h"

#include "platform/Http.h"
#include "services/Text.h"
#include "state/AppState.h"

namespace launcher::test {

void ServiceFixture::SetUp() {
    savedFolder_ = GameFolder;
    savedLanguage_ = InterfaceLanguage;
    GameFolder = folder_ / "game";
    CreateFolders(GameFolder);
    CreateFolders(folder_ / "tree");
    // Nothing here waits for a time-out to pass: the limits only end a test whose server is gone,
    // with room for a sanitizer build on a busy machine to answer its first request.
    OpenHttp({5000, 10000});
    server_.Start();
}

void ServiceFixture::TearDown() {
    server_.Stop();
    OpenHttp();
    GameFolder = savedFolder_;
    InterfaceLanguage = savedLanguage_;
}

WideString ServiceFixture::Base() const { return ToWide(server_.BaseUrl()); }

}  // namespace launcher::test
