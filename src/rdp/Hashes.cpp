#include "rdp/Hashes.h"

#include <initializer_list>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "rdp/MD5.h"

namespace {

// One SHA-1 context per thread, made once: the MAC runs for every PDU, and the core allocates
// nothing per PDU.
class Sha1 {
public:
    Sha1() : m_md(EVP_MD_fetch(nullptr, "SHA1", nullptr)), m_ctx(EVP_MD_CTX_new()) {}
    ~Sha1() {
        EVP_MD_CTX_free(m_ctx);
        EVP_MD_free(m_md);
    }
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;

    void run(uint8_t out[20], const rdpc_bytes* parts, int count) {
        EVP_DigestInit_ex(m_ctx, m_md, nullptr);
        for (int i = 0; i < count; ++i)
            if (parts[i].data != nullptr && parts[i].length > 0)
                EVP_DigestUpdate(m_ctx, parts[i].data, static_cast<size_t>(parts[i].length));
        EVP_DigestFinal_ex(m_ctx, out, nullptr);
    }

private:
    EVP_MD* m_md;
    EVP_MD_CTX* m_ctx;
};

}  // namespace

void hash_sha1(uint8_t out[20], rdpc_bytes a, rdpc_bytes b, rdpc_bytes c, rdpc_bytes d,
               rdpc_bytes e) {
    thread_local Sha1 sha1;
    const rdpc_bytes parts[5] = {a, b, c, d, e};
    sha1.run(out, parts, 5);
}

void hash_md5(uint8_t out[16], rdpc_bytes a, rdpc_bytes b, rdpc_bytes c) {
    _md5_state md5;
    md5_init(&md5);
    for (const rdpc_bytes& part : {a, b, c})
        if (part.data != nullptr && part.length > 0)
            md5_update(&md5, part.data, static_cast<size_t>(part.length));
    md5_final(&md5, out);
    OPENSSL_cleanse(&md5, sizeof(md5));  // its last block may hold key material
}
