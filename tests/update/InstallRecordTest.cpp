/*
 * Checks how the install record is read from and written to ".launcher-index", with GameFolder
 * pointing at a temporary folder during each test.
 */
#include <gtest/gtest.h>

#include "state/AppState.h"
#include "support/TempFolder.h"
#include "update/InstallRecord.h"

namespace launcher {
namespace {

class InstallRecordTest : public testing::Test {
protected:
    void SetUp() override {
        saved_ = GameFolder;
        GameFolder = folder_.path();
    }
    void TearDown() override { GameFolder = saved_; }

    test::TempFolder folder_;
    Path saved_;
};

TEST_F(InstallRecordTest, LoadsEveryWellFormedLine) {
    EXPECT_TRUE(LoadInstallRecord().empty());
    // Both texts must give this record: the first tab splits a line, so "c" keeps "x\ty", and the
    // later "d" wins. Lines without a key or a tab are skipped.
    const InstallRecord expected{{"a", "1"}, {"b", ""}, {"c", "x\ty"}, {"d", "new"}};
    for (const std::string& text : {
             std::string("a\t1\nb\t\nc\tx\ty\nd\told\nd\tnew\n"),
             std::string("\xEF\xBB\xBF" "a\t1\r\n\r\nb\t\r\nc\tx\ty\r\n\td\r\nno tab\r\nd\told\r\nd\tnew"),
         }) {
        test::WriteFile(folder_ / ".launcher-index", text);
        EXPECT_EQ(LoadInstallRecord(), expected);
    }
}

TEST_F(InstallRecordTest, SavesKeysInByteOrder) {
    SaveInstallRecord({});
    EXPECT_EQ(test::ReadFile(folder_ / ".launcher-index"), "");
    // Bytes decide the order: 'B' (0x42) sorts before 'a' (0x61).
    SaveInstallRecord({{"b", "2"}, {"B", "1"}, {"a/x", "3"}});
    EXPECT_EQ(test::ReadFile(folder_ / ".launcher-index"), "B\t1\na/x\t3\nb\t2\n");
    EXPECT_EQ(LoadInstallRecord().size(), 3u);
}

}  // namespace
}  // namespace launcher
