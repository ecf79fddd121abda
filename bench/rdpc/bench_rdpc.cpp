// The encrypting send path per PDU (MAC, RC4, MCS and security headers) against the same MAC and
// RC4 computed with OpenSSL (its legacy RC4 and EVP MD5/SHA-1, the digests fetched once), at three
// PDU sizes. Each case first checks that both sides give the same signature and ciphertext, then
// runs in paired rounds on the thread's processor clock (bench/support). Ends with one
// `ratio <case> <value>` line per case: OpenSSL's time over ours.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "rdp/RDPCore.h"
#include "rdp/RDPSecurity.h"
#include "support/PairedRounds.h"

namespace {

using pellam::bench::PairedRounds;

constexpr int kSizes[] = {64, 1024, 16000};
constexpr int kRounds = 40;

uint8_t keyByte(int i) {
    return static_cast<uint8_t>(i * 7);
}

// Our core with keys set, sending into a buffer that keeps the last PDU.
class Ours {
public:
    explicit Ours(int size) : m_body(static_cast<size_t>(size), 0x5A) {
        // The PDU stays in the core's send buffer until the next send: only where it is is kept.
        m_driver.send = [](void* self, const uint8_t* data, int length) {
            static_cast<Ours*>(self)->m_sent = {data, static_cast<size_t>(length)};
            return 1;
        };
        rdpc_init(m_ctx.get());
        m_ctx->piodrv = &m_driver;
        m_ctx->piodrv_ctx = this;
        m_ctx->UserChannelId = 1007;
        m_ctx->MCSChannelId = 1003;
        m_ctx->key_len = 16;
        for (int i = 0; i < 16; ++i)
            m_ctx->mac_key[i] = m_ctx->init_enc_key[i] = m_ctx->curr_enc_key[i] = keyByte(i);
        rc4_set_key(&m_ctx->rc4_encrypt, m_ctx->curr_enc_key, 16);
        rdpc_sec_prime_mac(m_ctx.get());
    }
    void send() {
        if (rdpc_send_secure_channel_flags(m_ctx.get(), m_body.data(),
                                           static_cast<int>(m_body.size()), -1, 0x0008) != 1)
            std::abort();
    }
    // The signature and ciphertext at the end of the last PDU.
    std::vector<uint8_t> sealed() const {
        const auto tail = m_sent.last(m_body.size() + 8);
        return {tail.begin(), tail.end()};
    }

private:
    std::unique_ptr<_rdpc> m_ctx = std::make_unique<_rdpc>();
    _rdpc_io_driver m_driver{};
    std::vector<uint8_t> m_body;
    std::span<const uint8_t> m_sent;
};

// The same MAC (SHA-1 then MD5 over the salted pads) and RC4 with OpenSSL, into a buffer.
class Reference {
public:
    explicit Reference(int size)
        : m_body(static_cast<size_t>(size), 0x5A), m_out(static_cast<size_t>(size) + 8) {
        for (int i = 0; i < 16; ++i) m_key[i] = keyByte(i);
        std::memset(m_pad1, 0x36, sizeof m_pad1);
        std::memset(m_pad2, 0x5C, sizeof m_pad2);
        m_len[0] = static_cast<uint8_t>(size);
        m_len[1] = static_cast<uint8_t>(size >> 8);
        EVP_EncryptInit_ex2(m_rc4ctx, m_rc4, m_key, nullptr, nullptr);
    }
    ~Reference() {
        EVP_MD_CTX_free(m_md);
        EVP_MD_free(m_sha1);
        EVP_MD_free(m_md5);
        EVP_CIPHER_CTX_free(m_rc4ctx);
        EVP_CIPHER_free(m_rc4);
    }
    void send() {
        uint8_t sha[20], md5[16];
        EVP_DigestInit_ex(m_md, m_sha1, nullptr);
        EVP_DigestUpdate(m_md, m_key, 16);
        EVP_DigestUpdate(m_md, m_pad1, 40);
        EVP_DigestUpdate(m_md, m_len, 4);
        EVP_DigestUpdate(m_md, m_body.data(), m_body.size());
        EVP_DigestFinal_ex(m_md, sha, nullptr);
        EVP_DigestInit_ex(m_md, m_md5, nullptr);
        EVP_DigestUpdate(m_md, m_key, 16);
        EVP_DigestUpdate(m_md, m_pad2, 48);
        EVP_DigestUpdate(m_md, sha, 20);
        EVP_DigestFinal_ex(m_md, md5, nullptr);
        std::memcpy(m_out.data(), md5, 8);
        int n = 0;
        EVP_EncryptUpdate(m_rc4ctx, m_out.data() + 8, &n, m_body.data(),
                          static_cast<int>(m_body.size()));
        benchmark::DoNotOptimize(m_out.data());
    }
    const std::vector<uint8_t>& sealed() const { return m_out; }

private:
    EVP_CIPHER* m_rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    EVP_CIPHER_CTX* m_rc4ctx = EVP_CIPHER_CTX_new();
    EVP_MD* m_sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    EVP_MD* m_md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    EVP_MD_CTX* m_md = EVP_MD_CTX_new();
    uint8_t m_key[16], m_pad1[40], m_pad2[48], m_len[4] = {};
    std::vector<uint8_t> m_body, m_out;
};

std::map<std::string, double> g_ratios;
std::vector<std::string> g_mismatches;

void runCase(benchmark::State& state, int size) {
    const std::string name = "rc4_mac_" + std::to_string(size);
    {
        Ours ours(size);
        Reference reference(size);
        ours.send();
        reference.send();
        if (ours.sealed() != reference.sealed())
            g_mismatches.push_back(name);
    }
    Ours ours(size);
    Reference reference(size);
    PairedRounds rounds([&] { ours.send(); }, [&] { reference.send(); });
    for (auto _ : state) rounds.round();
    g_ratios[name] = rounds.medianRatio();
    state.counters["ours MB/s"] = size / rounds.secondsPerRun(0) / 1e6;
    state.counters["openssl MB/s"] = size / rounds.secondsPerRun(1) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    for (int size : kSizes)
        benchmark::RegisterBenchmark(("rc4_mac_" + std::to_string(size)).c_str(),
                                     [size](benchmark::State& s) { runCase(s, size); })
            ->Iterations(pellam::bench::roundsPerCase(kRounds));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string& name : g_mismatches)
        std::printf("MISMATCH %s: ours and OpenSSL sealed the PDU differently\n", name.c_str());
    for (int size : kSizes) {
        const std::string name = "rc4_mac_" + std::to_string(size);
        if (auto it = g_ratios.find(name); it != g_ratios.end())
            std::printf("ratio %s %.2f\n", name.c_str(), it->second);
    }
    return g_mismatches.empty() ? 0 : 1;
}
