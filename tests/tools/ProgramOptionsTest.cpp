#include <gtest/gtest.h>

#include "services/ProgramVersion.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace launcher {
namespace {

using test::ChildProcess;

// --help prints the usage and --version the launcher's version, both with success, wherever they
// stand among the arguments and before anything is done.
TEST(ProgramOptionsTest, HelpAndVersionSucceed) {
    test::TempFolder temp;
    const Path output = temp / "out.txt";
    const Path folder = temp / "game";
    for (const std::string program : {"ze-update", "ze-publish", "ze-devserver"}) {
        const std::vector<std::vector<std::string>> helps = {
            {"--help"}, {"-h"}, {"--folder", folder.string(), "--help"}};
        for (const auto& arguments : helps) {
            EXPECT_EQ(ChildProcess(program, arguments, output).Wait(), 0) << program;
            const std::string text = test::ReadFile(output);
            EXPECT_EQ(text.rfind("usage: " + program + " ", 0), 0u) << program << ": " << text;
            EXPECT_NE(text.find(program + " --help | --version"), std::string::npos) << program;
        }
        EXPECT_EQ(ChildProcess(program, {"--version"}, output).Wait(), 0) << program;
        EXPECT_EQ(test::ReadFile(output), program + " " + std::string(ProgramVersion()) + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace launcher
