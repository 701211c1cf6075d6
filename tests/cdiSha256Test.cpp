// Tests of SHA-256 against the test vectors of FIPS 180-4 and the sha256sum tool's digests.
#include "cdiSha256.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cdiTestUtil.h"

TEST(cdiSha256, KnownDigests)
{
    // piece is how many bytes each Update call receives, so the digest is checked across split
    // input: 7-byte pieces for the 56-byte vector, 4096-byte pieces for the million 'a's, and
    // 3-byte pieces that cross the 56-byte padding edge.
    const struct {
        std::string text;
        std::size_t piece; // bytes per Update call
        const char* digest;
    } cases[] = {
        {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 7,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), 4096,
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // 55, 56 and 64 bytes: the padding fills a block exactly or needs another.
        {std::string(55, 'x'), 55,
         "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        {std::string(56, 'x'), 3,
         "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
        {std::string(64, 'x'), 64,
         "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        cdiSha256 sha;
        // The last piece is cut to what is left: 56 bytes in pieces of 3 end with a call of 2
        // bytes. The empty text makes no Update call, so HexDigest must give the digest of no
        // input.
        for (std::size_t at = 0; at < c.text.size(); at += c.piece)
            sha.Update(c.text.data() + at, std::min(c.piece, c.text.size() - at));
        EXPECT_EQ(sha.HexDigest(), c.digest);
    }
}

TEST(cdiSha256, OfFileAgreesWithTheBytes)
{
    TempDir folder;
    std::string bytes;
    // Since 251 is prime and 31 is not a multiple of it, i * 31 % 251 runs through every value
    // 0..250 before repeating, and a 251-byte period never lines up with the 64-byte blocks.
    for (int i = 0; i < 3000000; ++i)
        bytes += static_cast<char>(i * 31 % 251);
    std::ofstream(folder.File("f.bin"), std::ios::binary) << bytes;
    cdiSha256 direct;
    direct.Update(bytes.data(), bytes.size());
    std::string hex;
    ASSERT_TRUE(cdiSha256::OfFile(folder.File("f.bin"), hex));
    EXPECT_EQ(hex, direct.HexDigest());
    // A file that does not exist makes OfFile return false; hex is not checked after that call.
    EXPECT_FALSE(cdiSha256::OfFile(folder.File("absent.bin"), hex));
}
