// A fixture for the tests of the launcher's service tasks: a loopback service server with the
// launcher's endpoints, and a fresh game folder beside the tree it serves.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/Files.h"
#include "platform/Utf.h"
#include "services/Text.h"
#include "support/TempFolder.h"
#include "ze-devserver/DevServer.h"
#include "ze-devserver/LauncherEndpoints.h"

namespace launcher::test {

// Before each test: GameFolder is "game" in a temporary folder, the server serves "tree" beside
// it, and the HTTP library is opened with short time-outs. Afterwards the server stops and
// GameFolder, InterfaceLanguage and the time-outs are as they were.
class ServiceFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The server's address, as the launcher's tasks take it.
    WideString Base() const;

    TempFolder folder_;
    dev::DevServer server_{folder_ / "tree"};
    dev::LauncherEndpoints endpoints_{server_};

private:
    Path savedFolder_;
    UiLanguage savedLanguage_ = UiLanguage::Vietnamese;
};

}  // namespace launcher::test
