/*
 * Generates a throwaway two-level PKI with OpenSSL: a self-signed P-256 CA and a P-256 server
 * certificate that the CA signs. The CA certificate, the server certificate and the server's
 * private key are written as PEM files in dir. MakeCert fills the common fields and AddExtension
 * adds each X.509v3 extension. Each certificate is signed only after all its extensions are in,
 * because the signature covers them. Fail reports the failing step, and out is set only when every
 * step succeeded.
 */
#include "standins/platform_server/test_pki.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace jrn::standins {
namespace {

struct PkeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct X509Free { void operator()(X509* c) const { X509_free(c); } };
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// Prints the step and drains OpenSSL's error queue to stderr. It returns false so callers can
// return its result directly.
bool Fail(const char* what) {
  std::fprintf(stderr, "test PKI: %s failed\n", what);
  ERR_print_errors_fp(stderr);
  return false;
}

bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer and subject set here are the source for the "hash" subject key identifier and the
  // keyid authority key identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

Cert MakeCert(EVP_PKEY* key, const char* common_name, X509* issuer,
              EVP_PKEY* issuer_key, long serial, long seconds_left) {
  Cert cert(X509_new());
  if (!cert) return nullptr;
  // The version is zero-based: 2 means an X.509 version 3 certificate, which can carry extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // The certificate is valid from one hour ago, so a clock slightly behind still accepts it.
  // seconds_left sets notAfter counted from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), seconds_left);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Test only"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // With no issuer, the certificate names itself as issuer and becomes self-signed once it is
  // signed with its own key.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  (void)issuer_key;
  return cert;
}

bool WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  // Writes the certificate when one is given; otherwise it writes the key, unencrypted.
  bool ok = cert ? PEM_write_X509(file, cert) == 1
                 : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose is checked as well, because buffered data may fail to write only when the file is
  // closed.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

bool GenerateTestPki(const std::string& dir,
                     const std::vector<std::string>& dns_names,
                     const std::vector<std::string>& ip_addresses, TestPki* out,
                     long server_seconds_left) {
  Pkey ca_key(EVP_EC_gen("P-256"));
  Pkey server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key) return Fail("key generation");

  Cert ca = MakeCert(ca_key.get(), "Test-only platform CA", nullptr, ca_key.get(), 1,
                     kTestServerLifetime);
  if (!ca) return Fail("CA certificate");
  if (!AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash"))
    return Fail("CA extensions");
  if (X509_sign(ca.get(), ca_key.get(), EVP_sha256()) == 0) return Fail("CA signature");

  // The common name is the first DNS name, or "localhost" when none is given.
  const char* common = dns_names.empty() ? "localhost" : dns_names[0].c_str();
  Cert server = MakeCert(server_key.get(), common, ca.get(), ca_key.get(), 2,
                       server_seconds_left);
  if (!server) return Fail("server certificate");
  std::string alt;
  for (const std::string& dns : dns_names) alt += (alt.empty() ? "DNS:" : ",DNS:") + dns;
  for (const std::string& ip : ip_addresses) alt += (alt.empty() ? "IP:" : ",IP:") + ip;
  if (!AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !AddExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature") ||
      !AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
      !AddExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") ||
      (!alt.empty() && !AddExtension(server.get(), ca.get(), NID_subject_alt_name, alt)))
    return Fail("server extensions");
  if (X509_sign(server.get(), ca_key.get(), EVP_sha256()) == 0)
    return Fail("server signature");

  // Filled locally and copied to out only after all three files are written, so out is unchanged
  // on any failure.
  TestPki pki;
  pki.ca_file = dir + "/test-only-ca.pem";
  pki.cert_file = dir + "/test-only-server.pem";
  pki.key_file = dir + "/test-only-server.key";
  if (!WritePem(pki.ca_file, ca.get(), nullptr) ||
      !WritePem(pki.cert_file, server.get(), nullptr) ||
      !WritePem(pki.key_file, nullptr, server_key.get()))
    return Fail("writing PEM files");
  *out = pki;
  return true;
}

}  // namespace jrn::standins
