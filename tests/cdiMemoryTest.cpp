// What a job may take: byte counts, their wording, and the cap setting.
#include "cdiMemory.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

TEST(cdiMemory, VolumeBytesSaturateInsteadOfOverflowing)
{
    // Three sizes count 8 bytes a voxel: 256 * 256 * 16 voxels give 8388608 bytes (8 MiB). A
    // fourth argument of 10 gives ten times that, 80 bytes a voxel.
    EXPECT_EQ(cdiMemory::VolumeBytes(256, 256, 16), 8u * 256 * 256 * 16);
    EXPECT_EQ(cdiMemory::VolumeBytes(256, 256, 16, 10), 80u * 256 * 256 * 16);
    // A zero or negative size gives 0 bytes rather than a negative or wrapped count.
    EXPECT_EQ(cdiMemory::VolumeBytes(0, 256, 16), 0u);
    EXPECT_EQ(cdiMemory::VolumeBytes(4, 4, -1), 0u);
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // 2^40 * 2^20 * 2^10 voxels is 2^70, beyond 64 bits even before the 8 bytes a voxel, so the
    // count must stop at the largest value instead of wrapping to a small number.
    EXPECT_EQ(cdiMemory::VolumeBytes(1LL << 40, 1LL << 20, 1LL << 10), most);
    std::string why;
    EXPECT_FALSE(cdiMemory::Fits(most, why)); // never fits, whatever the limits
}

// Sizes below 10 of a unit keep one decimal and larger ones are whole. For example, 1258291 /
// 1048576 = 1.19999 gives "1.2 MiB", while 812 KiB stays below a MiB and reads "812 KiB".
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

// Sets the cap variable for the life of the object, then puts back what was there.
class LimitSetting {
  public:
    explicit LimitSetting(const char* value)
    {
        // The old value is saved before it is overwritten. `had` tells an unset variable from one
        // set to empty, which matters because an empty setting means no cap.
        const char* old = std::getenv(cdiMemory::LimitVariable);
        had = old != nullptr;
        saved = old ? old : "";
        setenv(cdiMemory::LimitVariable, value, 1);
    }
    // The destructor puts the variable back as it was, so no test leaves a cap behind for the
    // tests after it.
    ~LimitSetting()
    {
        if (had)
            setenv(cdiMemory::LimitVariable, saved.c_str(), 1);
        else
            unsetenv(cdiMemory::LimitVariable);
    }

  private:
    bool had = false;
    std::string saved;
};

TEST(cdiMemory, TheCapSettingLimitsWhatFits)
{
    const LimitSetting setting("3");
    EXPECT_EQ(cdiMemory::LimitProblem(), "");
    // The setting counts MiB: "3" is 3 << 20 = 3145728 bytes.
    EXPECT_EQ(cdiMemory::AvailableBytes(), 3u << 20);
    std::string why;
    EXPECT_TRUE(cdiMemory::Fits(3u << 20, why));
    // One byte over the cap is refused. Both sizes in the message are rounded to one decimal, so
    // they read alike.
    EXPECT_FALSE(cdiMemory::Fits((3u << 20) + 1, why));
    EXPECT_EQ(why, "about 3.0 MiB is needed, but only 3.0 MiB is available");
}

TEST(cdiMemory, AnEmptyCapSettingSetsNoCap)
{
    const LimitSetting setting("");
    EXPECT_EQ(cdiMemory::LimitProblem(), "");
    // With no cap the amount comes from elsewhere; the test asks only that it be more than the 3
    // MiB cap above.
    EXPECT_GT(cdiMemory::AvailableBytes(), 3u << 20);
}

TEST(cdiMemory, AnUnusableCapSettingIsRefusedNeverIgnored)
{
    // Refused here: units, fractions, letters, signs, zero, trailing text, spaces and too many
    // digits. 17592186044416 is 2^44, and 2^44 MiB is 2^64 bytes, one past the largest 64-bit
    // count.
    for (const char* unusable : {"200MB", "1.5", "abc", "-1", "0", "100abc", "+5", " 5", "5 ",
                                 "99999999999999999999", "17592186044416"}) {
        const LimitSetting setting(unusable);
        const std::string problem = cdiMemory::LimitProblem();
        EXPECT_EQ(problem, std::string("CDI_MEMORY_LIMIT_MB is '") + unusable +
                               "'; it must be a whole number of MiB from 1 to 17592186044415.");
        // Nothing fits, not even a byte: no job runs uncapped.
        std::string why;
        EXPECT_FALSE(cdiMemory::Fits(1, why)) << unusable;
        // A failed fit reports the same text as LimitProblem, so callers show the setting's
        // problem rather than a size comparison.
        EXPECT_EQ(why, problem);
        // An unusable setting leaves nothing available, so no job runs without a cap.
        EXPECT_EQ(cdiMemory::AvailableBytes(), 0u) << unusable;
    }
    // The largest cap that does not overflow a byte count is still a cap.
    const LimitSetting largest("17592186044415");
    // 17592186044415 MiB is 2^64 - 2^20 bytes, which still fits in 64 bits.
    EXPECT_EQ(cdiMemory::LimitProblem(), "");
}
