/*
 * Chooses the certificate authorities from two environment variables or, failing those, from a
 * list of known bundle paths. FindCertificateStore reaches the environment and the disk only
 * through its two callbacks; SystemCertificateStore passes it the real ones.
 */
#include "platform/CertificateStore.h"

#include <sys/stat.h>

#include "platform/Environment.h"

namespace launcher {

const char* const SystemBundleFiles[6] = {
    "/etc/ssl/certs/ca-certificates.crt",                  // Debian, Ubuntu, Arch
    "/etc/pki/tls/certs/ca-bundle.crt",                    // Fedora, RHEL
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",   // Fedora, RHEL
    "/etc/ssl/ca-bundle.pem",                              // openSUSE
    "/var/lib/ca-certificates/ca-bundle.pem",              // openSUSE
    "/etc/ca-certificates/extracted/tls-ca-bundle.pem",    // Arch
};

CertificateStore FindCertificateStore(const std::function<std::optional<std::string>(const char*)>& environment,
                                      const std::function<bool(const std::string&)>& isFile) {
    CertificateStore store;
    if (const auto file = environment("SSL_CERT_FILE"); file && !file->empty()) store.file = *file;
    if (const auto folder = environment("SSL_CERT_DIR"); folder && !folder->empty()) store.folder = *folder;
    // One variable is enough to end the search: with only SSL_CERT_DIR set, the file stays empty
    // and no bundle is added. Paths from the variables are taken without asking isFile.
    if (!store.file.empty() || !store.folder.empty()) return store;
    for (const char* file : SystemBundleFiles) {
        if (isFile(file)) {
            store.file = file;
            break;
        }
    }
    return store;
}

CertificateStore SystemCertificateStore() {
    return FindCertificateStore([](const char* name) { return GetEnvironment(name); },
                                [](const std::string& path) {
                                    struct stat status;
                                    // stat follows symbolic links, so a link to a bundle counts as
                                    // a file, while a folder or a dangling link does not.
                                    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
                                });
}

}  // namespace launcher
