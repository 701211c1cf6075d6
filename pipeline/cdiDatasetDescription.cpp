// A run's folder as a BIDS derivative dataset: its dataset_description.json.
#include "cdiDatasetDescription.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cdiAtomicFile.h"
#include "cdiRunRecord.h"
#include "cdiVersion.h"

namespace {

// GeneratedBy's Name, which tells a description of ours from any other.
const std::string ProgramName = "cdi";

// Text values may hold bytes that are not UTF-8 (a Latin-1 file name); JSON cannot.
std::string Dump(const nlohmann::json& json)
{
    // Indents by two spaces. The replace error handler turns each invalid UTF-8 sequence into
    // U+FFFD instead of throwing, so a parameter file name in another encoding still yields a
    // description.
    return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

namespace cdiDatasetDescription {

// Only the last path component of vars.filename goes into Name. For runs/a/params.txt, Name ends
// in params.txt, and the folders above it stay out.
std::string Text(const cdiVariables& vars)
{
    const std::string parameterFile = std::filesystem::path(vars.filename).filename().string();
    const nlohmann::json description = {
        {"Name", "Current density imaging results of " + parameterFile},
        {"BIDSVersion", BidsVersion},
        {"DatasetType", "derivative"},
        {"GeneratedBy",
         {{{"Name", ProgramName},
           {"Version", cdiVersion::Full},
           {"Description", "MR current density imaging: magnitude, phase and masks from "
                           "k-space, then the current density Jz"}}}},
    };
    return Dump(description);
}

bool IsOurs(const std::string& text)
{
    // With exceptions off, malformed text parses to a discarded value, which is not an object, so
    // text that cannot be parsed counts as not ours.
    const nlohmann::json description = nlohmann::json::parse(text, nullptr, false);
    if (!description.is_object())
        return false;
    const auto generatedBy = description.find("GeneratedBy");
    if (generatedBy == description.end() || !generatedBy->is_array() || generatedBy->empty())
        return false;
    const nlohmann::json& first = generatedBy->front();
    // Only the first GeneratedBy entry decides. A description whose first entry names another
    // program is not ours, even if a later entry names this one.
    return first.is_object() && first.value("Name", std::string()) == ProgramName;
}

bool Write(const std::string& folder, const cdiVariables& vars, std::vector<std::string>& written,
           std::string& error)
{
    const std::string path = cdiRunRecords::PathIn(folder, FileName);
    std::error_code missing;
    // An existing file is replaced only when it can be read and names this program first. An
    // unreadable or foreign one is left alone, counts as success, and is not added to written.
    if (std::filesystem::exists(path, missing)) {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in || !IsOurs(text.str()))
            return true;
    }
    cdiAtomicFile file(path);
    if (file.IsOpen())
        file.Stream() << Text(vars) << '\n';
    if (!file.IsOpen() || !file.Commit()) {
        error = std::string("Cannot write the file ") + FileName +
                (file.Error().empty() ? "." : ": " + file.Error() + ".");
        return false;
    }
    written.push_back(FileName);
    return true;
}

} // namespace cdiDatasetDescription
