// SCRAM against the exchanges published in RFC 5802 (SHA-1) and RFC 7677 (SHA-256), and the
// server messages it must refuse.
#include <string>

#include <gtest/gtest.h>

#include "rendezvous/xmpp/SaslScram.h"

namespace pellam::rendezvous {
namespace {

TEST(SaslScram, ReproducesThePublishedExchanges)
{
    struct Case {
        SaslScram::Hash hash;
        std::string nonce, serverFirst, clientFinal, serverFinal;
    };
    const Case cases[] = {
        {SaslScram::Hash::Sha1, "fyko+d2lbbFgONRv9qkxdawL",
         "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096",
         "c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,p=v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=",
         "v=rmF9pqV8S7suAoZWja4dJRkFsKQ="},
        {SaslScram::Hash::Sha256, "rOprNGfwEbeRWgbNEkqO",
         "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
         "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=",
         "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="},
    };
    for (const Case& c : cases) {
        SaslScram scram(c.hash, "user", SecretBytes("pencil"), c.nonce);
        EXPECT_EQ(scram.clientFirst(), "n,,n=user,r=" + c.nonce);
        EXPECT_EQ(scram.clientFinal(c.serverFirst), c.clientFinal);
        EXPECT_TRUE(scram.verifyServerFinal(c.serverFinal));
        EXPECT_FALSE(scram.verifyServerFinal("v=AAAA" + c.serverFinal.substr(6)));
        EXPECT_FALSE(scram.verifyServerFinal("e=other-error"));
    }
}

TEST(SaslScram, RefusesServerMessagesItCannotTrust)
{
    const std::string nonce = "abc";
    const std::string cases[] = {
        "r=xyzdef,s=QSXCR+Q6sek8bf92,i=4096",           // nonce not built on ours
        "r=abc,s=QSXCR+Q6sek8bf92,i=4096",              // nonce not extended
        "r=abcdef,s=QSXCR+Q6sek8bf92,i=1024",           // too few iterations
        "r=abcdef,s=QSXCR+Q6sek8bf92,i=100000000",      // too many: would stall the thread
        "r=abcdef,s=QSXCR+Q6sek8bf92,i=4096x",
        "r=abcdef,s=not base64!,i=4096",
        "r=abcdef,i=4096",
        "m=ext,r=abcdef,s=QSXCR+Q6sek8bf92,i=4096",     // unknown mandatory extension
        "",
    };
    for (const std::string& serverFirst : cases) {
        SaslScram scram(SaslScram::Hash::Sha1, "user", SecretBytes("pencil"), nonce);
        EXPECT_EQ(scram.clientFinal(serverFirst), "") << serverFirst;
        EXPECT_FALSE(scram.verifyServerFinal("v=")) << serverFirst;
    }
    // User names escape the characters that SCRAM reserves; fresh nonces differ.
    SaslScram a(SaslScram::Hash::Sha1, "a=b,c", SecretBytes("x"));
    SaslScram b(SaslScram::Hash::Sha1, "a=b,c", SecretBytes("x"));
    EXPECT_TRUE(a.clientFirst().starts_with("n,,n=a=3Db=2Cc,r="));
    EXPECT_NE(a.clientFirst(), b.clientFirst());
}

}  // namespace
}  // namespace pellam::rendezvous
