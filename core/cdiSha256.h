// SHA-256 digests of bytes and files, for records of what a run read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// FIPS 180-4 SHA-256, fed in pieces.
class cdiSha256 {
  public:
    cdiSha256();
    void Update(const void* bytes, std::size_t count);
    // The digest as 64 lower-case hex digits; the object is then spent.
    std::string HexDigest();

    // The digest of a whole file; false when it cannot be read to its end.
    static bool OfFile(const std::string& path, std::string& hex);

  private:
    void Block(const unsigned char* block);

    std::uint32_t state[8];
    unsigned char buffer[64];
    std::size_t buffered = 0;
    std::uint64_t length = 0; // bytes so far
};
