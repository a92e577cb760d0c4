// Where this system keeps the certificate authorities HTTPS trusts. The portable bundle's libcurl
// knows only the path of the distribution it was built on; every layout of the common ones is
// looked for instead, after what OpenSSL's variables name.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace launcher {

// The authorities to trust: a PEM file of them, a folder of them by hash (OpenSSL's c_rehash
// layout), or both. Both empty: none was found, and the library keeps its own default.
struct CertificateStore {
    std::string file;
    std::string folder;
    bool operator==(const CertificateStore&) const = default;
};

// The bundle files of the known layouts, in the order they are looked for: Debian, Ubuntu and
// Arch; Fedora and RHEL; openSUSE; Arch's extracted bundle.
extern const char* const SystemBundleFiles[6];

// SSL_CERT_FILE and SSL_CERT_DIR when either is set and not empty, as OpenSSL takes them;
// otherwise the first of the bundle files that `isFile` finds.
CertificateStore FindCertificateStore(const std::function<std::optional<std::string>(const char*)>& environment,
                                      const std::function<bool(const std::string&)>& isFile);

// The store of this process's environment and file system.
CertificateStore SystemCertificateStore();

}  // namespace launcher
