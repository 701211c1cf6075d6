// Tests of what the parameter reader notes besides the values: unknown and repeated keys, lines.
#include "cdiVariables.h"

#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

cdiVariables Parse(const std::string& text)
{
    cdiVariables v;
    std::istringstream in(text);
    v.Read(in);
    return v;
}

} // namespace

TEST(cdiVariables, EveryListedKeyIsReadAsAKeyOnce)
{
    const std::vector<std::string>& keys = cdiVariables::Keys();
    ASSERT_GT(keys.size(), 150u);
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
    // Each key followed by a value that every kind takes: the reader knows every key
    // of the list (none is reported unknown), in the list's order.
    std::string text;
    for (const std::string& key : keys)
        text += key + " 1 1 1\n";
    const cdiVariables v = Parse(text);
    EXPECT_TRUE(v.unknownKeys.empty());
    ASSERT_EQ(v.keysRead.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(v.keysRead[i].key, keys[i]);
    EXPECT_EQ(v.B_Nx, 1);
    EXPECT_TRUE(v.process16);
    EXPECT_EQ(v.distortion_data_center[2], 1);
}

TEST(cdiVariables, UnknownKeysAreNotedWithLineAndNearestKey)
{
    const struct {
        const char* text;
        int line;
        const char* word;
        const char* nearest;
    } cases[] = {
        {"B_Nx 64\n\nunwrap_dimensoin 2\n", 3, "unwrap_dimensoin", "unwrap_dimension"},
        {"Gamma 42.58e6\n", 1, "Gamma", "gamma"},
        {"# comment\nB_Nz 4 B_slice_thicknes 0.005\n", 2, "B_slice_thicknes", "B_slice_thickness"},
        {"cdi_description two words\n  totally_unrelated_word 3\n", 2, "totally_unrelated_word",
         ""},
        {"#note gamma 1\nmesage_level a\n", 2, "mesage_level", "message_level"},
        {"B_FOV\r\n0.1\r\nB_Nyy 8\r\n", 3, "B_Nyy", "B_Ny"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const cdiVariables v = Parse(c.text);
        ASSERT_EQ(v.unknownKeys.size(), 1u);
        EXPECT_EQ(v.unknownKeys[0].line, c.line);
        EXPECT_EQ(v.unknownKeys[0].word, c.word);
        EXPECT_EQ(v.unknownKeys[0].nearest, c.nearest);
    }
}

TEST(cdiVariables, ValuesOfKnownAndUnknownKeysAreNoKeys)
{
    // The value after an unknown key is its value, even a word; a known key after
    // it is still read as a key; numbers and leftovers are never listed.
    const cdiVariables v = Parse("foo_plane coronal B_Nx 32\n"
                                 "dimensions 3.5\n"
                                 "bar baz qux 1\n");
    ASSERT_EQ(v.unknownKeys.size(), 3u);
    EXPECT_EQ(v.unknownKeys[0].word, "foo_plane");
    EXPECT_EQ(v.unknownKeys[1].word, "bar");
    EXPECT_EQ(v.unknownKeys[2].word, "qux");
    EXPECT_EQ(v.unknownKeys[2].line, 3);
    EXPECT_EQ(v.B_Nx, 32);
    EXPECT_EQ(v.dimensions, 3);
}

TEST(cdiVariables, RepeatedKeysAreNotedAndTheLastValueKept)
{
    const cdiVariables v = Parse("B_Nx 64\nB_Ny 64\n# again\nB_Nx 128\nB_Nx 256\n");
    EXPECT_EQ(v.B_Nx, 256);
    ASSERT_EQ(v.repeatedKeys.size(), 2u);
    EXPECT_EQ(v.repeatedKeys[0].key, "B_Nx");
    EXPECT_EQ(v.repeatedKeys[0].earlierLine, 1);
    EXPECT_EQ(v.repeatedKeys[0].line, 4);
    EXPECT_EQ(v.repeatedKeys[1].earlierLine, 4);
    EXPECT_EQ(v.repeatedKeys[1].line, 5);
    EXPECT_TRUE(v.unknownKeys.empty());
}

// The file is read as words, so a key with nothing after it on its line takes the next
// line's first word: kept so, but noted with both lines.
TEST(cdiVariables, ValuesTakenFromALaterLineAreNoted)
{
    const struct {
        const char* text;
        std::vector<std::pair<const char*, const char*>> noted; // key, value
        std::vector<std::pair<int, int>> lines;                 // its line, the value's
    } cases[] = {
        {"Bx1_ismrmrd_group\nBy1_filename b.h5\n",
         {{"Bx1_ismrmrd_group", "By1_filename"}},
         {{1, 2}}},
        {"B_Nx 64\nBx1_filename  \t\n\n  phantomBx.raw\n",
         {{"Bx1_filename", "phantomBx.raw"}},
         {{2, 4}}},
        {"B_Nx 64\nB_Ny 64\n", {}, {}},
        {"distortion_data_center 1\n2 3\n", {}, {}},
        {"cdi_description\nB_Nx 64\n", {}, {}},
        {"B_Nx\n", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const cdiVariables v = Parse(c.text);
        ASSERT_EQ(v.laterLineValues.size(), c.noted.size());
        for (std::size_t i = 0; i < c.noted.size(); ++i) {
            EXPECT_EQ(v.laterLineValues[i].key, c.noted[i].first);
            EXPECT_EQ(v.laterLineValues[i].value, c.noted[i].second);
            EXPECT_EQ(v.laterLineValues[i].line, c.lines[i].first);
            EXPECT_EQ(v.laterLineValues[i].valueLine, c.lines[i].second);
        }
    }
    EXPECT_EQ(cdiVariables::Describe(
                  Parse("Bx1_ismrmrd_group\nBy1_filename b.h5\n").laterLineValues.at(0)),
              "line 1: key 'Bx1_ismrmrd_group' has no value on its line; 'By1_filename' from line "
              "2 is taken as its value");
}

TEST(cdiVariables, KeysReadHoldTheKeptValues)
{
    const cdiVariables v = Parse("message_level all\n"
                                 "B_FOV 0.25\n"
                                 "Bx1_slice_plane coronal\n"
                                 "process01 1\n"
                                 "distortion_data_center 1\n2 3\n"
                                 "cdi_description  a phantom\n"
                                 "B_FOV 0.5\n");
    const struct {
        const char* key;
        const char* value;
        bool number;
        int line;
    } expected[] = {{"message_level", "a", false, 1},
                    {"B_FOV", "0.5", true, 8},
                    {"Bx1_slice_plane", "coronal", false, 3},
                    {"process01", "1", true, 4},
                    {"distortion_data_center", "1 2 3", false, 5},
                    {"cdi_description", "  a phantom", false, 7}};
    ASSERT_EQ(v.keysRead.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(v.keysRead[i].key, expected[i].key);
        EXPECT_EQ(v.keysRead[i].value, expected[i].value);
        EXPECT_EQ(v.keysRead[i].number, expected[i].number);
        EXPECT_EQ(v.keysRead[i].line, expected[i].line);
    }
    // "ll" of "all" is read as a token of its own, but as the rest of a value.
    EXPECT_TRUE(v.unknownKeys.empty()) << v.unknownKeys[0].word;
}

TEST(cdiVariables, ASecondReadForgetsTheFirstOnesNotes)
{
    cdiVariables v;
    std::istringstream first("foo 1\nB_Nx 8\nB_Nx 8\n");
    v.Read(first);
    std::istringstream second("B_Ny 8\n");
    v.Read(second);
    EXPECT_TRUE(v.unknownKeys.empty());
    EXPECT_TRUE(v.repeatedKeys.empty());
    ASSERT_EQ(v.keysRead.size(), 1u);
    EXPECT_EQ(v.keysRead[0].key, "B_Ny");
}
