// SCRAM's key derivation at a bounded cost, for the fuzz targets that reach it. The iteration count
// only sets how long OpenSSL's PKCS5_PBKDF2_HMAC runs, and a server may ask for up to the million
// the client accepts: a second an input. This definition takes the place of OpenSSL's for the
// target and runs at most kMaxIterations (prosody's count, so that its recorded sign-ins still
// verify); the client checks the count it was given before the call, so those bounds stay fuzzed.
#include <algorithm>

#include <dlfcn.h>
#include <openssl/evp.h>

namespace {

constexpr int kMaxIterations = 10000;

}  // namespace

extern "C" int PKCS5_PBKDF2_HMAC(const char* pass, int passlen, const unsigned char* salt,
                                 int saltlen, int iter, const EVP_MD* digest, int keylen,
                                 unsigned char* out) {
    using Derive = int (*)(const char*, int, const unsigned char*, int, int, const EVP_MD*, int,
                           unsigned char*);
    static const auto openssl = reinterpret_cast<Derive>(dlsym(RTLD_NEXT, "PKCS5_PBKDF2_HMAC"));
    return openssl(pass, passlen, salt, saltlen, std::min(iter, kMaxIterations), digest, keylen,
                   out);
}
