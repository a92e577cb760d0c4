/*
 * Runs an HTTPS server on its own thread behind a certificate made afresh for each instance. The
 * constructor makes the key and certificate, writes the certificate to a PEM file for the client,
 * then binds the port and starts the loop. Impl owns all of it at a fixed heap address, which the
 * handshake callback relies on. The destructor stops the loop before it joins the thread.
 */
#include "support/TlsServer.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace launcher::test {

namespace {

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void AddExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Issuer and subject are the same certificate, because it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Check(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A key and a self-signed certificate for 127.0.0.1, valid from an hour ago for a day.
void MakeCertificate(EVP_PKEY*& key, X509*& certificate) {
    // Both results go straight into the caller's variables, so when a later Check throws, Impl
    // still frees what was made so far.
    key = EVP_EC_gen("P-256");
    Check(key != nullptr, "key");
    certificate = X509_new();
    Check(certificate != nullptr, "certificate");
    // The version field counts from zero: 2 means X.509 v3, the version that has extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    // Clients match the address they connect to against these names, so the IP address needs an
    // entry of its own type.
    AddExtension(certificate, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    AddExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
    // The signature covers every field, so signing comes last.
    Check(X509_sign(certificate, key, EVP_sha256()) > 0, "signature");
}

}  // namespace

struct TlsServer::Impl {
    TempFolder folder;
    Path certificateFile = folder / "server.pem";
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    int delayMs = 0;

    // Both functions accept null, so this also works when the constructor threw before the
    // certificate existed.
    ~Impl() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }

    // Holds every handshake back when it begins, on the server's worker thread.
    static int OnClientHello(SSL*, int*, void* user) {
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<Impl*>(user)->delayMs));
        return SSL_CLIENT_HELLO_SUCCESS;
    }
};

TlsServer::TlsServer(Handler handler, int handshakeDelayMs) : impl_(std::make_unique<Impl>()) {
    MakeCertificate(impl_->key, impl_->certificate);
    FILE* file = std::fopen(impl_->certificateFile.c_str(), "w");
    Check(file != nullptr, "file");
    const bool written = PEM_write_X509(file, impl_->certificate) == 1;
    std::fclose(file);
    // The result is checked only after fclose, so a failed write does not leak the file.
    Check(written, "file");

    // The delay is set before the server thread starts, so the handshake callback can read it
    // without a lock.
    impl_->delayMs = handshakeDelayMs;
    impl_->server = std::make_unique<httplib::SSLServer>(impl_->certificate, impl_->key);
    Check(impl_->server->is_valid(), "server");
    SSL_CTX_set_client_hello_cb(impl_->server->ssl_context(), &Impl::OnClientHello, impl_.get());
    // One request per connection, so that stopping never waits for an idle connection to time out.
    impl_->server->set_keep_alive_max_count(1);
    impl_->server->Get(".*", [handler](const httplib::Request& request,
                                       httplib::Response& response) {
        // The handler runs on the server's worker threads, so state it shares with the test needs
        // its own synchronisation.
        const Answer answer = handler(request.path);
        response.status = answer.status;
        if (!answer.location.empty()) response.set_header("Location", answer.location);
        response.set_content(answer.body, "text/plain");
    });
    impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
    Check(impl_->port > 0, "port");
    // The port listens from here on; connections wait in its backlog until the loop takes them.
    impl_->thread = std::thread([server = impl_->server.get()] { server->listen_after_bind(); });
}

TlsServer::~TlsServer() {
    // join() returns only once the listening loop has ended, so stop() must come first.
    impl_->server->stop();
    impl_->thread.join();
}

std::string TlsServer::BaseUrl() const {
    return "https://127.0.0.1:" + std::to_string(impl_->port);
}

const Path& TlsServer::Certificate() const { return impl_->certificateFile; }

}  // namespace launcher::test
