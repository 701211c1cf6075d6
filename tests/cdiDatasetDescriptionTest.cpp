// Tests of a run's dataset_description.json: its BIDS keys, and a description that is
// not ours left alone.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cdiDatasetDescription.h"
#include "cdiTestUtil.h"
#include "cdiVariables.h"
#include "cdiVersion.h"

namespace {

std::string FileText(const std::string& path)
{
    // Text mode is used; the result is compared with Text plus the "\n" that Write appends.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only the file name is set; the description here depends on nothing else from the parameters.
cdiVariables Parameters(const char* path)
{
    cdiVariables vars;
    vars.SetFilename(path);
    return vars;
}

} // namespace

TEST(cdiDatasetDescription, HoldsTheKeysOfADerivativeDataset)
{
    // A file name that is no UTF-8 (Latin-1 "ö") must not stop the description.
    const nlohmann::json description =
        nlohmann::json::parse(cdiDatasetDescription::Text(Parameters("dir/ph\xf6ntom.cdi")));
    EXPECT_EQ(description["BIDSVersion"], "1.9.0");
    EXPECT_EQ(description["DatasetType"], "derivative");
    const std::string name = description["Name"];
    // The name starts with the file's stem and holds no "dir/", so the folder part is left out.
    // The prefix check stops before the byte that is no UTF-8.
    EXPECT_EQ(name.rfind("Current density imaging results of ph", 0), 0u) << name;
    EXPECT_EQ(name.find("dir/"), std::string::npos) << name;
    ASSERT_TRUE(description["GeneratedBy"].is_array());
    ASSERT_EQ(description["GeneratedBy"].size(), 1u);
    EXPECT_EQ(description["GeneratedBy"][0]["Name"], "cdi");
    EXPECT_EQ(description["GeneratedBy"][0]["Version"], cdiVersion::Full);
    EXPECT_TRUE(cdiDatasetDescription::IsOurs(cdiDatasetDescription::Text(Parameters("a.cdi"))));
}

TEST(cdiDatasetDescription, TellsOursFromOthers)
{
    // Only a GeneratedBy array whose one entry is an object named cdi counts, whatever its
    // version. An object instead of an array, an empty array, string entries, cdi listed after
    // another generator, non-object JSON, bad text and empty text are all not ours.
    const struct {
        const char* text;
        bool ours;
    } cases[] = {
        {R"({"GeneratedBy": [{"Name": "cdi", "Version": "0.1.000"}]})", true},
        {R"({"Name": "raw", "BIDSVersion": "1.9.0", "DatasetType": "raw"})", false},
        {R"({"GeneratedBy": [{"Name": "fMRIPrep"}, {"Name": "cdi"}]})", false},
        {R"({"GeneratedBy": {"Name": "cdi"}})", false},
        {R"({"GeneratedBy": []})", false},
        {R"({"GeneratedBy": ["cdi"]})", false},
        {R"([1, 2])", false},
        {"not JSON at all", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cdiDatasetDescription::IsOurs(c.text), c.ours) << c.text;
}

TEST(cdiDatasetDescription, WritesOursAndLeavesAnotherAlone)
{
    TempDir folder;
    const std::string path = folder.File(cdiDatasetDescription::FileName);
    std::vector<std::string> written;
    std::string error;

    // Write names each file it wrote in written; here that is just dataset_description.json.
    ASSERT_TRUE(
        cdiDatasetDescription::Write(folder.Path().string(), Parameters("run.cdi"), written, error))
        << error;
    EXPECT_EQ(written, std::vector<std::string>{cdiDatasetDescription::FileName});
    EXPECT_EQ(FileText(path), cdiDatasetDescription::Text(Parameters("run.cdi")) + "\n");

    // Ours from another run is replaced.
    std::ofstream(path) << R"({"GeneratedBy": [{"Name": "cdi", "Version": "0.0.1"}]})";
    written.clear();
    ASSERT_TRUE(cdiDatasetDescription::Write(folder.Path().string(), Parameters("next.cdi"),
                                             written, error));
    EXPECT_EQ(FileText(path), cdiDatasetDescription::Text(Parameters("next.cdi")) + "\n");

    // A raw dataset's own description stays as it was, and nothing is said to be written.
    const std::string raw = R"({"Name": "Lab study", "BIDSVersion": "1.8.0"})";
    std::ofstream(path) << raw;
    written.clear();
    // A description that is not ours makes Write return true but leave the file as it was and add
    // nothing to written.
    ASSERT_TRUE(cdiDatasetDescription::Write(folder.Path().string(), Parameters("run.cdi"), written,
                                             error));
    EXPECT_EQ(FileText(path), raw);
    EXPECT_TRUE(written.empty());
}

TEST(cdiDatasetDescription, AFolderThatCannotTakeItSaysWhy)
{
    TempDir folder;
    // The folder named is a regular file: nothing can be created in it.
    const std::string notAFolder = folder.File("plain");
    std::ofstream(notAFolder) << "x";
    std::vector<std::string> written;
    std::string error;
    // Writing fails with an error that starts with the file name, and written stays empty.
    EXPECT_FALSE(cdiDatasetDescription::Write(notAFolder, Parameters("run.cdi"), written, error));
    EXPECT_EQ(error.rfind("Cannot write the file dataset_description.json", 0), 0u) << error;
    EXPECT_TRUE(written.empty());
}
