// The encrypting send path per PDU (MAC, RC4, MCS and security headers) against the same MAC and
// RC4 computed with OpenSSL, at three PDU sizes. Ends with one `ratio <case> <value>` line per
// case: our throughput over OpenSSL's.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "rdp/RDPCore.h"
#include "rdp/RDPSecurity.h"

namespace {

int nullSend(void*, const uint8_t*, int) {
    return 1;
}

const int kSizes[] = {64, 1024, 16000};

void ours(benchmark::State& state, int size) {
    static const _rdpc_io_driver driver = {nullSend};
    auto ctx = std::make_unique<_rdpc>();
    rdpc_init(ctx.get());
    ctx->piodrv = &driver;
    ctx->UserChannelId = 1007;
    ctx->MCSChannelId = 1003;
    ctx->key_len = 16;
    for (int i = 0; i < 16; ++i)
        ctx->mac_key[i] = ctx->init_enc_key[i] = ctx->curr_enc_key[i] = static_cast<uint8_t>(i * 7);
    rc4_set_key(&ctx->rc4_encrypt, ctx->curr_enc_key, 16);
    std::vector<uint8_t> body(static_cast<size_t>(size), 0x5A);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            rdpc_send_secure_channel_flags(ctx.get(), body.data(), size, -1, 0x0008));
    state.SetBytesProcessed(state.iterations() * size);
}

// The same work with OpenSSL: the MAC (SHA-1 then MD5) and RC4 into an output buffer.
void openssl(benchmark::State& state, int size) {
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    uint8_t key[16], pad1[40], pad2[48], sha[20], md5[16];
    for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i * 7);
    memset(pad1, 0x36, sizeof(pad1));
    memset(pad2, 0x5C, sizeof(pad2));
    EVP_EncryptInit_ex2(c, rc4, key, nullptr, nullptr);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    const EVP_MD* sha1 = EVP_sha1();
    const EVP_MD* md5md = EVP_md5();
    std::vector<uint8_t> body(static_cast<size_t>(size), 0x5A), out(static_cast<size_t>(size) + 32);
    uint8_t len[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), 0, 0};
    for (auto _ : state) {
        EVP_DigestInit_ex(md, sha1, nullptr);
        EVP_DigestUpdate(md, key, 16);
        EVP_DigestUpdate(md, pad1, 40);
        EVP_DigestUpdate(md, len, 4);
        EVP_DigestUpdate(md, body.data(), body.size());
        EVP_DigestFinal_ex(md, sha, nullptr);
        EVP_DigestInit_ex(md, md5md, nullptr);
        EVP_DigestUpdate(md, key, 16);
        EVP_DigestUpdate(md, pad2, 48);
        EVP_DigestUpdate(md, sha, 20);
        EVP_DigestFinal_ex(md, md5, nullptr);
        memcpy(out.data(), md5, 8);
        int n = 0;
        EVP_EncryptUpdate(c, out.data() + 8, &n, body.data(), size);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
    EVP_MD_CTX_free(md);
    EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_free(rc4);
}

// Keeps each run's byte rate so that the ratios can be printed after the console report.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            m_rates[r.benchmark_name()] = r.counters.count("bytes_per_second")
                                              ? double(r.counters.at("bytes_per_second"))
                                              : 0.0;
    }
    void printRatios() const {
        for (int size : kSizes) {
            std::string name = "rc4_mac_" + std::to_string(size);
            auto o = m_rates.find("ours/" + name);
            auto t = m_rates.find("openssl/" + name);
            if (o != m_rates.end() && t != m_rates.end() && t->second > 0)
                std::printf("ratio %s %.2f\n", name.c_str(), o->second / t->second);
        }
    }

private:
    std::map<std::string, double> m_rates;
};

}  // namespace

int main(int argc, char** argv) {
    for (int size : kSizes) {
        std::string name = "rc4_mac_" + std::to_string(size);
        benchmark::RegisterBenchmark(("ours/" + name).c_str(),
                                     [size](benchmark::State& s) { ours(s, size); });
        benchmark::RegisterBenchmark(("openssl/" + name).c_str(),
                                     [size](benchmark::State& s) { openssl(s, size); });
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
