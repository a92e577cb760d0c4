/*
 * Checks the hashing functions against published digests of "abc" and of no bytes, then uses
 * HashString, once checked, as the reference for HashFile on generated data. The file tests write
 * their input into a temporary folder and pass an optional byte counter or stop flag to HashFile.
 * The last test covers the length and character rules for digest texts.
 */
#include <gtest/gtest.h>

#include <thread>

#include "services/Errors.h"
#include "services/Hashing.h"
#include "state/AppState.h"
#include "support/TempFolder.h"

namespace launcher {
namespace {

constexpr const char* AbcSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
constexpr const char* AbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* EmptySha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
constexpr const char* EmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(HashingTest, DigestsStringsInLowerCaseHex) {
    EXPECT_EQ(HashString("abc", Sha1), AbcSha1);
    EXPECT_EQ(HashString("abc", Sha256), AbcSha256);
    EXPECT_EQ(HashString("abc", static_cast<HashKind>(7)), AbcSha1);  // any other kind is SHA-1

    // Splitting the input over two Update calls must give the same digest as hashing it whole.
    Hasher pieces(Sha256);
    pieces.Update("a", 1);
    pieces.Update("bc", 2);
    EXPECT_EQ(pieces.FinishHex(), AbcSha256);
}

TEST(HashingTest, DigestsFilesAndCountsTheirBytes) {
    test::TempFolder folder;
    test::WriteFile(folder / "empty", "");
    EXPECT_EQ(HashFile(folder / "empty", Sha1), EmptySha1);
    EXPECT_EQ(HashFile(folder / "empty", Sha256), EmptySha256);
    EXPECT_EQ(HashFile(folder / "missing", Sha256), "");
    // A folder is not a file of no bytes.
    EXPECT_EQ(HashFile(folder.path(), Sha256), "");

    // Sizes around the 64 KiB piece: an exact multiple, one more, one less.
    for (size_t size : {size_t{65536} * 3, size_t{65537}, size_t{65535}}) {
        std::string bytes(size, '\0');
        // The i / 7 term keeps 64 KiB pieces from being identical: byte 0 is 0 but byte 65536 is
        // 146, so a repeated or swapped piece changes the digest.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + i / 7);
        test::WriteFile(folder / "data", bytes);
        // Starting at 10 shows that HashFile adds to the counter instead of overwriting it: 65537
        // bytes must leave 65547.
        std::atomic<int64_t> counter{10};
        EXPECT_EQ(HashFile(folder / "data", Sha256, {.counter = &counter}), HashString(bytes, Sha256)) << size;
        EXPECT_EQ(counter.load(), static_cast<int64_t>(size) + 10);
    }
}

TEST(HashingTest, StopsWhenAskedAndOnManyThreadsAtOnce) {
    test::TempFolder folder;
    test::WriteFile(folder / "data", std::string(200000, 'x'));
    const std::string expected = HashString(std::string(200000, 'x'), Sha1);

    // Raised before the call, so the outcome does not depend on timing.
    const std::atomic<bool> stop{true};
    EXPECT_THROW(HashFile(folder / "data", Sha1, {.stop = &stop}), Cancelled);

    std::atomic<int64_t> counter{0};
    std::vector<std::thread> threads;
    std::atomic<int> matches{0};
    for (int i = 0; i < 8; ++i) {
        // The comparison binds tighter than +=, so each thread adds 1 for a correct digest and 0
        // otherwise.
        threads.emplace_back([&] { matches += HashFile(folder / "data", Sha1, {.counter = &counter}) == expected; });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(matches.load(), 8);
    EXPECT_EQ(counter.load(), 8 * 200000);
}

TEST(HashingTest, RecognisesDigestTexts) {
    const std::string forty(40, 'a'), sixtyFour(64, 'F');
    EXPECT_TRUE(IsHexDigest(forty));
    EXPECT_TRUE(IsHexDigest(sixtyFour));
    EXPECT_TRUE(IsHexDigest("0123456789abcdefABCDEF0123456789abcdefAB"));
    for (size_t size : {0, 39, 41, 63, 65}) EXPECT_FALSE(IsHexDigest(std::string(size, 'a'))) << size;
    EXPECT_FALSE(IsHexDigest(std::string(39, 'a') + "g"));
    EXPECT_FALSE(IsHexDigest(std::string(63, 'a') + " "));
    // Letter z is no hex digit, so a true result here does not prove the text is hex.
    EXPECT_TRUE(IsSha256Digest(std::string(64, 'z')));
    EXPECT_FALSE(IsSha256Digest(forty));
}

}  // namespace
}  // namespace launcher
