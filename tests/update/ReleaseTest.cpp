/*
 * Signs release documents with freshly made keys and checks which ones are read back, which are
 * refused and with what message. Most tests build a document with WriteRelease, or by hand when
 * the text must be one that a Release would not give, then pass it to VerifyRelease with a Role of
 * trusted keys and a threshold. The last test skips documents and checks a Release's number and
 * expiry directly. Refusals are compared word for word, so the fixture fixes the global interface
 * language around each test.
 */
#include "update/Release.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Signature.h"
#include "services/Errors.h"
#include "services/Hashing.h"
#include "services/Text.h"
#include "state/AppState.h"

namespace launcher {
namespace {

class ReleaseTest : public testing::Test {
protected:
    void SetUp() override {
        savedLanguage_ = InterfaceLanguage;
        InterfaceLanguage = UiLanguage::English;
    }
    // Runs after a failed assertion too, so a test may switch the language midway without
    // affecting later ones.
    void TearDown() override { InterfaceLanguage = savedLanguage_; }

    // The release's document signed by `pair`, and that pair's public key trusted.
    std::string Signed(const Release& release) {
        return WriteRelease(release, std::vector<std::string>{pair_.privateKeyPem});
    }
    Release Verify(const std::string& document) {
        // The signing key is listed second and the threshold is 1, so a match has to be found
        // beyond the first trusted key.
        return VerifyRelease(document, Role{{RawPublicKey(other_.publicKeyPem), RawPublicKey(pair_.publicKeyPem)}, 1});
    }
    // `text` followed by its signature line.
    std::string SignedText(const std::string& text) {
        // The signature covers the text up to and including its last newline, but not the
        // signature line itself.
        return text + "signature\t" + ToHex(SignMessage(pair_.privateKeyPem, text)) + "\n";
    }
    // Acceptance comes back as a string as well, so one comparison serves both outcomes.
    std::string VerifyError(const std::string& document) {
        try {
            Verify(document);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no error)";
    }

    SigningKeyPair pair_ = MakeSigningKeyPair();
    SigningKeyPair other_ = MakeSigningKeyPair();
    UiLanguage savedLanguage_ = UiLanguage::Vietnamese;
};

// The tampering test searches the written text for this number and for the size 1234, so change
// them together.
Release Sample() {
    Release release;
    release.number = 1765700000;
    release.expires = 1768300000;
    release.files["/content/content-index.txt"] = {1234, HashString("index", Sha256)};
    release.files["/content-url.txt"] = {20, HashString("mirror", Sha256)};
    return release;
}

TEST_F(ReleaseTest, ReadsBackWhatItSignedUnderAnyTrustedKey) {
    const Release read = Verify(Signed(Sample()));
    EXPECT_EQ(read.number, 1765700000);
    EXPECT_EQ(read.expires, 1768300000);
    ASSERT_EQ(read.files.size(), 2u);
    // ASSERT ends the test here on null, before the next line dereferences the result.
    ASSERT_NE(read.Find("/content/content-index.txt"), nullptr);
    EXPECT_EQ(read.Find("/content/content-index.txt")->size, 1234);
    EXPECT_EQ(read.Find("/content/packs/packs.txt"), nullptr);
    EXPECT_EQ(ReleaseNumberOf(Signed(Sample())), 1765700000);

    // A later release may carry lines of kinds this one does not know; they are signed and skipped.
    EXPECT_EQ(Verify(SignedText("#ZE-RELEASE 1\nrelease\t9\nchunks\tx\ty\n")).number, 9);
}

TEST_F(ReleaseTest, RefusesEveryChangeToTheSignedText) {
    const std::string good = Signed(Sample());
    const std::string untrusted =
        WriteRelease(Sample(), std::vector<std::string>{MakeSigningKeyPair().privateKeyPem});
    std::string renumbered = good;
    // Only the last digit changes and the length stays 10, so the document still parses and the
    // signature alone can refuse it.
    renumbered.replace(renumbered.find("1765700000"), 10, "1765700001");
    std::string resized = good;
    // The tabs tie the match to the size field, since the same digits could also occur inside a
    // digest.
    resized.replace(resized.find("\t1234\t"), 6, "\t1235\t");
    std::string unsigned_ = good.substr(0, good.find("signature\t"));
    std::string badHex = good;
    // The last character is the newline, so size() - 2 is the final hex digit of the signature.
    // With 'g' there it cannot be decoded, which gives the unreadable message instead of the
    // untrusted one.
    badHex[badHex.size() - 2] = 'g';

    const std::string notTrusted = "the server's release is not signed by a trusted key";
    const std::string unreadable = "the server's release cannot be read";
    const struct {
        const char* name;
        std::string document;
        std::string error;
    } cases[] = {
        {"another key", untrusted, notTrusted},
        {"number changed", renumbered, notTrusted},
        {"size changed", resized, notTrusted},
        {"signature not hex", badHex, unreadable},
        {"no signature line", unsigned_, unreadable},
        {"empty", "", unreadable},
        {"signature alone", good.substr(good.find("signature\t")), unreadable},
    };
    for (const auto& c : cases) EXPECT_EQ(VerifyError(c.document), c.error) << c.name;
}

TEST_F(ReleaseTest, RefusesSignedDocumentsThatMakeNoSense) {
    // Each is signed by a trusted key, so only the reading can refuse it.
    const std::string digest = HashString("x", Sha256);
    const std::string unreadable = "the server's release cannot be read";
    const char* bad[] = {
        "#ZE-RELEASE 2\nrelease\t5\n",
        "#ZE-RELEASE 1\n",
        "#ZE-RELEASE 1\nrelease\t0\n",
        "#ZE-RELEASE 1\nrelease\t-5\n",
        "#ZE-RELEASE 1\nrelease\t5x\n",
        "#ZE-RELEASE 1\nrelease\t5\nrelease\t6\n",
        "#ZE-RELEASE 1\nrelease\t5\nexpires\tsoon\n",
    };
    for (const char* text : bad) EXPECT_EQ(VerifyError(SignedText(text)), unreadable) << text;
    // Each line follows a valid header and number, so the line itself causes the refusal: digest
    // missing, one character short or of the wrong hash, negative size, empty path, path repeated.
    const std::string files[] = {
        "file\t/content/a.txt\t3\n",
        "file\t/content/a.txt\t3\t" + digest.substr(1) + "\n",
        "file\t/content/a.txt\t3\t" + HashString("x", Sha1) + "\n",
        "file\t/content/a.txt\t-3\t" + digest + "\n",
        "file\t\t3\t" + digest + "\n",
        "file\t/content/a.txt\t3\t" + digest + "\nfile\t/content/a.txt\t3\t" + digest + "\n",
    };
    for (const std::string& line : files) {
        EXPECT_EQ(VerifyError(SignedText("#ZE-RELEASE 1\nrelease\t5\n" + line)), unreadable) << line;
    }
    // The control case: the same head with a well-formed file line is accepted.
    EXPECT_EQ(VerifyError(SignedText("#ZE-RELEASE 1\nrelease\t5\nfile\t/c\t3\t" + digest + "\n")),
              "(no error)");
}

TEST_F(ReleaseTest, CountsDistinctKeysAgainstTheThreshold) {
    const SigningKeyPair third = MakeSigningKeyPair();
    const Role twoOfThree{{RawPublicKey(pair_.publicKeyPem), RawPublicKey(other_.publicKeyPem),
                           RawPublicKey(third.publicKeyPem)},
                          2};
    // Verify has a threshold of 1, so this test needs its own call with the two-of-three role.
    const auto error = [&](const std::vector<std::string>& keys) {
        try {
            VerifyRelease(WriteRelease(Sample(), keys), twoOfThree);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    const std::string stranger = MakeSigningKeyPair().privateKeyPem;
    // Signatures count once per distinct trusted key: one key signing twice gives 1 / 2, and a
    // stranger's signature adds nothing. With no trusted signature at all, the message is the
    // untrusted one, not 0 / 2.
    const struct {
        const char* name;
        std::vector<std::string> keys;
        std::string error;
    } cases[] = {
        {"two of three", {pair_.privateKeyPem, third.privateKeyPem}, "(no error)"},
        {"all three", {pair_.privateKeyPem, other_.privateKeyPem, third.privateKeyPem}, "(no error)"},
        {"one", {other_.privateKeyPem}, "the server's release has too few trusted signatures: 1 / 2"},
        {"one key twice", {pair_.privateKeyPem, pair_.privateKeyPem},
         "the server's release has too few trusted signatures: 1 / 2"},
        {"one and a stranger", {stranger, third.privateKeyPem},
         "the server's release has too few trusted signatures: 1 / 2"},
        {"a stranger", {stranger}, "the server's release is not signed by a trusted key"},
    };
    for (const auto& c : cases) EXPECT_EQ(error(c.keys), c.error) << c.name;
}

TEST_F(ReleaseTest, RefusesAnOlderOrExpiredRelease) {
    Release release = Sample();
    // An equal number is not older, so the release a folder already has still passes one second
    // before it expires.
    EXPECT_NO_THROW(CheckReleaseIsCurrent(release, release.expires - 1, release.number));
    EXPECT_NO_THROW(CheckReleaseIsCurrent(release, release.expires - 1, 0));
    try {
        // Time 0 is well before the expiry, so only the number can cause this refusal.
        CheckReleaseIsCurrent(release, 0, release.number + 1);
        // Reached only if nothing was thrown.
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the server offers an older release than this folder has");
    }
    InterfaceLanguage = UiLanguage::Vietnamese;
    try {
        // Expiry is inclusive: expires - 1 passed above, while a clock equal to expires is
        // refused. The kept number 0 rules out the older-release refusal.
        CheckReleaseIsCurrent(release, release.expires, 0);
        ADD_FAILURE();
    } catch (const ShownError& e) {
        EXPECT_EQ(ToUtf8(Shown(e.text)), "bản phát hành trên máy chủ đã hết hạn");
    }
    // An expiry of 0 means the release never expires, so even the largest clock value passes.
    release.expires = 0;
    EXPECT_NO_THROW(CheckReleaseIsCurrent(release, INT64_MAX, 0));
}

}  // namespace
}  // namespace launcher
