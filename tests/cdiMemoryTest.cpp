// What a job may take: byte counts, their wording, and the cap setting.
#include "cdiMemory.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

TEST(cdiMemory, VolumeBytesSaturateInsteadOfOverflowing)
{
    EXPECT_EQ(cdiMemory::VolumeBytes(256, 256, 16), 8u * 256 * 256 * 16);
    EXPECT_EQ(cdiMemory::VolumeBytes(256, 256, 16, 10), 80u * 256 * 256 * 16);
    EXPECT_EQ(cdiMemory::VolumeBytes(0, 256, 16), 0u);
    EXPECT_EQ(cdiMemory::VolumeBytes(4, 4, -1), 0u);
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(cdiMemory::VolumeBytes(1LL << 40, 1LL << 20, 1LL << 10), most);
    std::string why;
    EXPECT_FALSE(cdiMemory::Fits(most, why)); // never fits, whatever the limits
}

TEST(cdiMemory, DescribeReadsLikeASize)
{
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {{0, "0.0 KiB"},
                 {812 * 1024, "812 KiB"},
                 {1258291, "1.2 MiB"},
                 {344ull << 20, "344 MiB"},
                 {(2ull << 30) + (1ull << 29), "2.5 GiB"},
                 {23ull << 30, "23 GiB"}};
    for (const auto& c : cases)
        EXPECT_EQ(cdiMemory::Describe(c.bytes), c.text) << c.bytes;
}

TEST(cdiMemory, TheCapSettingLimitsWhatFits)
{
    const char* old = std::getenv(cdiMemory::LimitVariable);
    const std::string saved = old ? old : "";
    setenv(cdiMemory::LimitVariable, "3", 1);
    EXPECT_EQ(cdiMemory::AvailableBytes(), 3u << 20);
    std::string why;
    EXPECT_TRUE(cdiMemory::Fits(3u << 20, why));
    EXPECT_FALSE(cdiMemory::Fits((3u << 20) + 1, why));
    EXPECT_EQ(why, "about 3.0 MiB is needed, but only 3.0 MiB is available");
    for (const char* unusable : {"", "0", "-3", "3x", "99999999999999999999"}) {
        setenv(cdiMemory::LimitVariable, unusable, 1);
        EXPECT_GT(cdiMemory::AvailableBytes(), 3u << 20) << unusable;
    }
    if (old)
        setenv(cdiMemory::LimitVariable, saved.c_str(), 1);
    else
        unsetenv(cdiMemory::LimitVariable);
}
