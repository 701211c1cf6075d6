// SHA-256 through OpenSSL's libcrypto, fed in pieces or from a file.
#include "cdiSha256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

namespace {

// A file is hashed in reads of this size; a stop request is seen between them.
constexpr std::size_t FileChunkBytes = 1 << 20;

} // namespace

struct cdiSha256::Context {
    EVP_MD_CTX* md = nullptr;
    ~Context() { EVP_MD_CTX_free(md); }
};

cdiSha256::cdiSha256() : context(new Context)
{
    context->md = EVP_MD_CTX_new();
    if (!context->md || EVP_DigestInit_ex(context->md, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

cdiSha256::~cdiSha256() = default;
cdiSha256::cdiSha256(cdiSha256&&) noexcept = default;
cdiSha256& cdiSha256::operator=(cdiSha256&&) noexcept = default;

void cdiSha256::Update(const void* bytes, std::size_t count)
{
    if (count == 0)
        return;
    EVP_DigestUpdate(context->md, bytes, count);
    length += count;
}

std::string cdiSha256::HexDigest()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context->md, digest, &size);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0xf];
    }
    return hex;
}

bool cdiSha256::OfFile(const std::string& path, std::string& hex, const std::function<bool()>& stop)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    cdiSha256 sha;
    // No more room than the file needs: a parameter file is a few hundred bytes.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    std::vector<char> chunk(error ? FileChunkBytes
                                  : std::clamp<std::size_t>(size + 1, 1, FileChunkBytes));
    while (in) {
        if (stop && stop())
            return false;
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        sha.Update(chunk.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (!in.eof())
        return false;
    hex = sha.HexDigest();
    return true;
}
