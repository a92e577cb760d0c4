/*
 * Checks FindCertificateStore against a table of simulated systems. The two callbacks passed to it
 * answer from the current row alone, its map for variables and its set for paths, so none of the
 * listed bundles has to exist on the machine running the test.
 */
#include "platform/CertificateStore.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace launcher {
namespace {

struct Layout {
    const char* name;
    std::set<std::string> files;                   // what the system has
    std::map<std::string, std::string> variables;  // the environment
    CertificateStore wanted;
};

TEST(CertificateStoreTest, TheLayoutOfEachDistributionIsFoundAndTheVariablesWin) {
    // Fedora lists two bundles and expects the /etc/pki/tls one, which pins their order; the row
    // after it drops that path and expects the other. With SSL_CERT_DIR alone, the bundle on disk
    // must not be added to the result.
    const Layout layouts[] = {
        {"Debian and Ubuntu", {"/etc/ssl/certs/ca-certificates.crt"}, {}, {"/etc/ssl/certs/ca-certificates.crt", ""}},
        {"Fedora and RHEL", {"/etc/pki/tls/certs/ca-bundle.crt", "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
         {}, {"/etc/pki/tls/certs/ca-bundle.crt", ""}},
        {"RHEL without the old path", {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"}, {},
         {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", ""}},
        {"openSUSE", {"/etc/ssl/ca-bundle.pem"}, {}, {"/etc/ssl/ca-bundle.pem", ""}},
        {"openSUSE, the generated bundle", {"/var/lib/ca-certificates/ca-bundle.pem"}, {},
         {"/var/lib/ca-certificates/ca-bundle.pem", ""}},
        {"Arch", {"/etc/ca-certificates/extracted/tls-ca-bundle.pem"}, {},
         {"/etc/ca-certificates/extracted/tls-ca-bundle.pem", ""}},
        {"none", {}, {}, {"", ""}},
        {"SSL_CERT_FILE", {"/etc/ssl/certs/ca-certificates.crt"}, {{"SSL_CERT_FILE", "/opt/ca.pem"}}, {"/opt/ca.pem", ""}},
        {"SSL_CERT_DIR alone", {"/etc/ssl/certs/ca-certificates.crt"}, {{"SSL_CERT_DIR", "/opt/certs"}}, {"", "/opt/certs"}},
        {"both variables", {}, {{"SSL_CERT_FILE", "/opt/ca.pem"}, {"SSL_CERT_DIR", "/opt/certs"}},
         {"/opt/ca.pem", "/opt/certs"}},
        {"empty variables", {"/etc/ssl/ca-bundle.pem"}, {{"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", ""}},
         {"/etc/ssl/ca-bundle.pem", ""}},
    };
    for (const Layout& layout : layouts) {
        // Names the row in a failure, since every row fails at the same lines.
        SCOPED_TRACE(layout.name);
        const CertificateStore found = FindCertificateStore(
            [&](const char* name) -> std::optional<std::string> {
                const auto it = layout.variables.find(name);
                // Keeps an unset variable apart from one set to an empty value, which the "empty
                // variables" row needs.
                if (it == layout.variables.end()) return std::nullopt;
                return it->second;
            },
            [&](const std::string& path) { return layout.files.count(path) == 1; });
        // EXPECT rather than ASSERT, so one failing row does not hide the rest.
        EXPECT_EQ(found.file, layout.wanted.file);
        EXPECT_EQ(found.folder, layout.wanted.folder);
    }
}

}  // namespace
}  // namespace launcher
