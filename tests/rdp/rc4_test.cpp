// The RC4 keystream against OpenSSL's (its legacy provider), an independent implementation: the
// same keys give the same bytes however the stream is cut into calls, in place or not. Long runs of
// random keys drive the block loop over every case of j landing on an entry its block has yet to
// use.
#include "rdp/RC4.h"

#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

namespace {

class OpenSslRc4 {
public:
    explicit OpenSslRc4(const std::vector<uint8_t>& key) {
        m_ctx = EVP_CIPHER_CTX_new();
        m_ok = m_cipher && EVP_EncryptInit_ex2(m_ctx, m_cipher, nullptr, nullptr, nullptr) == 1 &&
               EVP_CIPHER_CTX_set_key_length(m_ctx, static_cast<int>(key.size())) == 1 &&
               EVP_EncryptInit_ex2(m_ctx, nullptr, key.data(), nullptr, nullptr) == 1;
    }
    ~OpenSslRc4() {
        EVP_CIPHER_CTX_free(m_ctx);
        EVP_CIPHER_free(m_cipher);
    }
    bool ok() const { return m_ok; }
    std::vector<uint8_t> crypt(const std::vector<uint8_t>& in) {
        std::vector<uint8_t> out(in.size());
        int n = 0;
        EVP_EncryptUpdate(m_ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
        return out;
    }

private:
    EVP_CIPHER* m_cipher = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    EVP_CIPHER_CTX* m_ctx = nullptr;
    bool m_ok = false;
};

// OpenSSL's providers for the test's length, unloaded after it.
struct Providers {
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    ~Providers() {
        if (legacy)
            OSSL_PROVIDER_unload(legacy);
        if (standard)
            OSSL_PROVIDER_unload(standard);
    }
};

TEST(Rc4, SameKeystreamAsOpenSslForAnyCutOfTheStream) {
    Providers providers;
    if (!providers.legacy || !providers.standard)
        GTEST_SKIP() << "OpenSSL's legacy provider is not installed";
    std::mt19937 rng(20261214);
    for (int keyLength : {8, 16}) {  // the 40- and 56-bit keys are salted 8-byte keys
        for (int round = 0; round < 20; ++round) {
            std::vector<uint8_t> key(static_cast<size_t>(keyLength));
            for (auto& b : key) b = static_cast<uint8_t>(rng());
            OpenSslRc4 reference(key);
            ASSERT_TRUE(reference.ok());
            _rc4_state ours;
            rc4_set_key(&ours, key.data(), keyLength);
            // Cuts of every length up to a few blocks, and long ones, in place or not.
            for (int call = 0; call < 200; ++call) {
                const size_t length = call % 10 == 9 ? 4000 + rng() % 100 : rng() % 40;
                std::vector<uint8_t> in(length);
                for (auto& b : in) b = static_cast<uint8_t>(rng());
                const auto expected = reference.crypt(in);
                std::vector<uint8_t> out(length);
                if (call % 2) {
                    out = in;
                    rc4_crypt(&ours, out.data(), out.data(), static_cast<int>(length));
                } else {
                    rc4_crypt(&ours, in.data(), out.data(), static_cast<int>(length));
                }
                ASSERT_EQ(expected, out) << "key length " << keyLength << ", round " << round
                                         << ", call " << call << " of " << length << " bytes";
            }
            rc4_wipe(&ours);
        }
    }
}

}  // namespace
