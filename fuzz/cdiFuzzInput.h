// Helpers shared by the fuzz targets: taking fields from the input, a quiet
// std::cout and a scratch folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>

namespace cdiFuzz {

// Reads fixed-size fields from the front of the input; past its end they read as 0.
class Input {
  public:
    Input(const std::uint8_t* bytes, std::size_t count) : data(bytes), size(count) {}

    std::uint8_t Byte() { return position < size ? data[position++] : 0; }
    std::int32_t Int32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        std::int32_t s = 0;
        std::memcpy(&s, &v, sizeof s);
        return s;
    }
    // Text up to the next NUL byte (consumed) or the end of the input.
    std::string Text()
    {
        std::string text;
        while (position < size && data[position] != 0)
            text += static_cast<char>(data[position++]);
        if (position < size)
            ++position;
        return text;
    }
    // Everything not yet read.
    std::string Rest()
    {
        std::string rest(reinterpret_cast<const char*>(data + position), size - position);
        position = size;
        return rest;
    }

  private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

// Swallows what the code under test logs, so that a run is not slowed by output.
class NullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

inline void SilenceCout()
{
    // Never destroyed: std::cout is flushed at exit, after static objects are gone.
    static NullBuffer* const null = new NullBuffer;
    std::cout.rdbuf(null);
}

// A fresh folder under the system's temporary folder for the life of the process.
inline std::string ScratchFolder()
{
    static std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/cdi-fuzz-XXXXXX";
        if (!mkdtemp(&pattern[0]))
            std::abort();
        return pattern;
    }();
    static const bool removedAtExit = [] {
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(folder, error);
        });
        return true;
    }();
    (void)removedAtExit;
    return folder;
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        std::abort();
}

// Stops the run with a message when a property the code promises does not hold.
#define CDI_FUZZ_CHECK(condition)                                                                  \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::cerr << __FILE__ << ":" << __LINE__ << ": property failed: " #condition "\n";     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

} // namespace cdiFuzz
