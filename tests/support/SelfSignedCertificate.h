/*
 * Builds a key and a certificate in memory with OpenSSL and saves both as PEM, with all the work
 * done in the constructor, so a constructed object means that both files were written. Fill sets
 * the certificate's fields and signs it, then Write stores the key and after it the certificate. A
 * false from either ends the chain and becomes one std::runtime_error. The files stay in the
 * folder when the object goes, so the caller removes them.
 */
#pragma once
// A throwaway TLS certificate for 127.0.0.1, made at test time: a fresh P-256 key and a
// self-signed certificate (its own authority) written as PEM files into a folder. Trusting the
// certificate file makes it valid for https://127.0.0.1; nothing else trusts it.
//
//     Engine::Testing::SelfSignedCertificate tls(TestFolder() / "tls");
//     httplib::SSLServer server(tls.CertificateFile().c_str(), tls.KeyFile().c_str());
//     Engine::WebRequest::SetTrustedCertificatesFile(tls.CertificateFile());
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace Engine::Testing {

class SelfSignedCertificate {
public:
    static constexpr long kValiditySeconds = 24L * 60 * 60;

    explicit SelfSignedCertificate(const std::filesystem::path& folder)
        : certificate_(folder / "certificate.pem"), key_(folder / "key.pem") {
        std::filesystem::create_directories(folder);
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* certificate = X509_new();
        // Each && runs the next step only after the last one succeeded. The outcome is kept in a
        // flag so that both frees run before the throw; they accept null, which covers a failed
        // EVP_EC_gen or X509_new.
        const bool made = key != nullptr && certificate != nullptr && Fill(certificate, key) &&
                          Write(key_, [&](FILE* f) { return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr); }) &&
                          Write(certificate_, [&](FILE* f) { return PEM_write_X509(f, certificate); });
        X509_free(certificate);
        EVP_PKEY_free(key);
        if (!made) throw std::runtime_error("could not make a test certificate");
    }

    const std::filesystem::path& CertificateFile() const { return certificate_; }
    const std::filesystem::path& KeyFile() const { return key_; }

private:
    static bool AddExtension(X509* certificate, int nid, const char* value) {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        // Issuer and subject are the same certificate because it signs itself.
        X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        if (extension == nullptr) return false;
        const bool added = X509_add_ext(certificate, extension, -1) == 1;
        // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
        X509_EXTENSION_free(extension);
        return added;
    }

    static bool Fill(X509* certificate, EVP_PKEY* key) {
        // Versions count from zero: 2 means X.509 v3, which extensions require.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        // Starting a minute in the past tolerates small clock differences.
        X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
        X509_gmtime_adj(X509_getm_notAfter(certificate), kValiditySeconds);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(certificate, name);
        // The "hash" identifier is computed from the public key, so the key must be set before
        // this. Signing comes last because the signature covers the other fields.
        return AddExtension(certificate, NID_basic_constraints, "critical,CA:TRUE") &&
               AddExtension(certificate, NID_key_usage, "critical,keyCertSign,digitalSignature") &&
               AddExtension(certificate, NID_subject_key_identifier, "hash") &&
               AddExtension(certificate, NID_subject_alt_name, "IP:127.0.0.1") &&
               X509_sign(certificate, key, EVP_sha256()) > 0;
    }

    template <typename WriteFunction>
    static bool Write(const std::filesystem::path& path, WriteFunction write) {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return false;
        const bool written = write(file) == 1;
        // fclose runs first so the file is closed even after a failed write; its result counts
        // because buffered bytes may fail only then.
        return std::fclose(file) == 0 && written;
    }

    std::filesystem::path certificate_;
    std::filesystem::path key_;
};

}  // namespace Engine::Testing
