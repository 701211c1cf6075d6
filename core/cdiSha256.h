// SHA-256 digests of bytes and files, for records of what a run read.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// A file's size and SHA-256 (64 lower-case hex digits), as it was read.
struct cdiFileDigest {
    unsigned long long size = 0;
    std::string sha256;
};

// SHA-256 fed in pieces, computed by OpenSSL's libcrypto (which uses the
// processor's SHA instructions where it has them).
class cdiSha256 {
  public:
    cdiSha256();
    ~cdiSha256();
    cdiSha256(cdiSha256&&) noexcept;
    cdiSha256& operator=(cdiSha256&&) noexcept;
    cdiSha256(const cdiSha256&) = delete;
    cdiSha256& operator=(const cdiSha256&) = delete;

    void Update(const void* bytes, std::size_t count);
    // Bytes fed so far.
    unsigned long long Length() const { return length; }
    // The digest as 64 lower-case hex digits; the object is then spent.
    std::string HexDigest();

    // The digest of a whole file; false when it cannot be read to its end, or
    // when stop (checked between reads of a few MiB) says to give up.
    static bool OfFile(const std::string& path, std::string& hex,
                       const std::function<bool()>& stop = nullptr);

  private:
    struct Context;
    std::unique_ptr<Context> context;
    unsigned long long length = 0;
};
