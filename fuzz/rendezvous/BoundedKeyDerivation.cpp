// SCRAM's key derivation at a bounded cost, for the fuzz targets that reach it. The iteration count
// only sets how long OpenSSL's PKCS5_PBKDF2_HMAC runs (with a heap allocation an iteration, which
// ASan makes dear), and a server may ask for up to the million the client accepts: a second an
// input. This definition takes the place of OpenSSL's for the target: it runs at most
// kMaxIterations (prosody's count, so that its recorded sign-ins still verify), and it remembers
// the last few results, since most mutations of an input leave the server's salt and count as
// they were. The client checks the count it was given before the call, so those bounds stay
// fuzzed.
#include <algorithm>
#include <deque>
#include <string>

#include <dlfcn.h>
#include <openssl/evp.h>

namespace {

constexpr int kMaxIterations = 10000;
constexpr std::size_t kRemembered = 16;

struct Derivation {
    std::string password, salt;
    int iterations;
    const EVP_MD* digest;
    std::string key;

    bool sameInputs(const Derivation& other) const {
        return password == other.password && salt == other.salt && iterations == other.iterations &&
               digest == other.digest && key.size() == other.key.size();
    }
};

}  // namespace

extern "C" int PKCS5_PBKDF2_HMAC(const char* pass, int passlen, const unsigned char* salt,
                                 int saltlen, int iter, const EVP_MD* digest, int keylen,
                                 unsigned char* out) {
    using Derive = int (*)(const char*, int, const unsigned char*, int, int, const EVP_MD*, int,
                           unsigned char*);
    static const auto openssl = reinterpret_cast<Derive>(dlsym(RTLD_NEXT, "PKCS5_PBKDF2_HMAC"));
    static std::deque<Derivation> remembered;
    Derivation asked{
        std::string(pass, static_cast<std::size_t>(passlen)),
        std::string(reinterpret_cast<const char*>(salt), static_cast<std::size_t>(saltlen)),
        std::min(iter, kMaxIterations), digest,
        std::string(static_cast<std::size_t>(keylen), '\0')};
    const auto known = std::find_if(remembered.begin(), remembered.end(),
                                    [&](const Derivation& d) { return d.sameInputs(asked); });
    if (known != remembered.end()) {
        std::copy(known->key.begin(), known->key.end(), out);
        return 1;
    }
    const int result = openssl(pass, passlen, salt, saltlen, asked.iterations, digest, keylen, out);
    if (result != 1)
        return result;
    asked.key.assign(reinterpret_cast<const char*>(out), static_cast<std::size_t>(keylen));
    remembered.push_front(std::move(asked));
    if (remembered.size() > kRemembered)
        remembered.pop_back();
    return result;
}
