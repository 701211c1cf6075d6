// Reads a run record for the report; tolerant of missing fields, strict about what it is.
#include "cdiReportRecord.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cdiLog.h"
#include "cdiRunRecord.h"

namespace {

// A run record is a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t MaxRecordBytes = 16u << 20;

// Returns the string stored under key, or an empty string when the key is absent or holds anything
// but a string (a number, null, an object), so the record's optional text fields read as empty
// instead of failing the whole record.
std::string Text(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A value as the parameter file would hold it: text as it is, numbers as JSON writes them.
std::string ValueText(const nlohmann::json& value)
{
    // Text values come back unquoted; anything else goes through dump, which writes compact JSON:
    // 3.5 gives "3.5", true gives "true", an array gives "[1,2]".
    if (value.is_string())
        return value.get<std::string>();
    return value.dump();
}

// A file entry may be a bare string (a name alone) or an object with name, sha256, size and
// missing; any other kind of value gives a file with every field at its default.
cdiReportFile FileOf(const nlohmann::json& entry)
{
    cdiReportFile file;
    if (entry.is_string()) {
        file.name = entry.get<std::string>();
        return file;
    }
    if (!entry.is_object())
        return file;
    file.name = Text(entry, "name");
    file.sha256 = Text(entry, "sha256");
    const auto size = entry.find("size");
    // Only an unsigned integer counts as a size: a negative, fractional or textual size leaves
    // size at 0.
    if (size != entry.end() && size->is_number_unsigned())
        file.size = size->get<unsigned long long>();
    const auto missing = entry.find("missing");
    // missing is true only for a boolean true; an absent or non-boolean value means false.
    file.missing = missing != entry.end() && missing->is_boolean() && missing->get<bool>();
    return file;
}

} // namespace

// Checks run from cheapest to dearest: the file's size, then the JSON parse, then the one field
// required ("status"). Every other field is optional and keeps its default when absent or of the
// wrong kind.
bool cdiReportRecord::Read(const std::string& path, cdiReportRecord& record, std::string& error)
{
    std::error_code failure;
    // The error_code overload does not throw: a path that does not exist or is no regular file
    // sets failure instead.
    const auto bytes = std::filesystem::file_size(path, failure);
    if (failure) {
        error = "there is no run record " + path;
        return false;
    }
    // 16u << 20 is 16 777 216 bytes (16 MiB); a larger file is refused before any of it is read.
    if (bytes > MaxRecordBytes) {
        error = "the run record " + path + " is far too large for one";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    // With exceptions turned off, malformed input gives a discarded value that is tested below,
    // not a thrown exception.
    const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    // A stream that never opened also yields a discarded value; is_open is tested as well so that
    // case is covered either way.
    if (!in.is_open() || json.is_discarded() || !json.is_object()) {
        error = "the run record " + path + " cannot be read as JSON";
        return false;
    }
    if (!json.contains("status") || !json["status"].is_string()) {
        error = "the run record " + path + " does not say how the run ended";
        return false;
    }
    // The record is reset first, so nothing from an earlier Read survives into this one.
    record = cdiReportRecord();
    record.status = json["status"].get<std::string>();
    record.start = Text(json, "start");
    record.end = Text(json, "end");
    record.threads = Text(json, "threads");
    if (json.contains("program") && json["program"].is_object())
        record.version = Text(json["program"], "version");
    if (json.contains("errors") && json["errors"].is_array())
        for (const nlohmann::json& line : json["errors"])
            if (line.is_string())
                record.errors.push_back(line.get<std::string>());
    // FileOf accepts the parameter file as a bare name or as an object with size and digest.
    if (json.contains("parameterFile"))
        record.parameterFile = FileOf(json["parameterFile"]);
    if (json.contains("parameters") && json["parameters"].is_object())
        for (const auto& item : json["parameters"].items())
            record.parameters.emplace_back(item.key(), ValueText(item.value()));
    if (json.contains("inputs") && json["inputs"].is_array())
        for (const nlohmann::json& entry : json["inputs"])
            record.inputs.push_back(FileOf(entry));
    if (json.contains("outputs") && json["outputs"].is_array())
        for (const nlohmann::json& entry : json["outputs"]) {
            const cdiReportFile file = FileOf(entry);
            // Output entries that yield no name (wrong kind, or an object without "name") are
            // dropped, so Wrote never matches an empty name.
            if (!file.name.empty())
                record.outputs.push_back(file.name);
        }
    if (json.contains("outputUnits") && json["outputUnits"].is_object())
        for (const auto& item : json["outputUnits"].items())
            if (item.value().is_string())
                record.outputUnits[item.key()] = item.value().get<std::string>();
    if (json.contains("stageSeconds") && json["stageSeconds"].is_object()) {
        // The order a run goes through them, not the record's alphabetical one.
        for (const char* stage : {"acquisition", "reconstruction", "currentDensity", "total"}) {
            const auto found = json["stageSeconds"].find(stage);
            if (found != json["stageSeconds"].end() && found->is_number())
                record.stageSeconds.emplace_back(stage, found->get<double>());
        }
    }
    if (json.contains("conductivity") && json["conductivity"].is_object()) {
        const nlohmann::json& c = json["conductivity"];
        // A conductivity entry counts only when both iterations (an integer) and final_change (a
        // number) are present; tolerance and converged are optional and otherwise stay 0 and
        // false.
        if (c.contains("iterations") && c["iterations"].is_number_integer() &&
            c.contains("final_change") && c["final_change"].is_number()) {
            record.haveConductivity = true;
            record.conductivityIterations = c["iterations"].get<int>();
            record.conductivityChange = c["final_change"].get<double>();
            if (c.contains("tolerance") && c["tolerance"].is_number())
                record.conductivityTolerance = c["tolerance"].get<double>();
            if (c.contains("converged") && c["converged"].is_boolean())
                record.conductivityConverged = c["converged"].get<bool>();
        }
    }
    std::string ignored;
    // The noise summary is read from the same path by a separate reader. Its error text is
    // discarded: a record without noise still reads, with haveNoise false.
    record.haveNoise = cdiRunRecords::ReadNoise(path, record.noise, record.jzUnit, ignored);
    return true;
}

// An exact, case-sensitive match against the recorded output names, searched linearly.
bool cdiReportRecord::Wrote(const std::string& name) const
{
    for (const std::string& output : outputs)
        if (output == name)
            return true;
    return false;
}

// The first parameter with this key wins. An absent key and an empty value both give an empty
// string.
std::string cdiReportRecord::Parameter(const std::string& key) const
{
    for (const auto& parameter : parameters)
        if (parameter.first == key)
            return parameter.second;
    return std::string();
}

// -1 marks a missing stage; a stage recorded as taking 0 s returns 0.
double cdiReportRecord::Seconds(const std::string& key) const
{
    for (const auto& stage : stageSeconds)
        if (stage.first == key)
            return stage.second;
    return -1.0;
}

// Rebuilds parameter-file text as "key value" lines and hands it to vars.Read, so the values pass
// through the same parsing a run applies. For example ("B_Nx", "64") becomes "B_Nx 64", while a
// value " my run" becomes "cdi_description my run".
void cdiReportRecord::Variables(cdiVariables& vars) const
{
    std::ostringstream text;
    // A value read as the rest of its line (cdi_description) keeps the blanks
    // after its key; any other needs one to stand apart from the key.
    for (const auto& parameter : parameters) {
        const std::string& value = parameter.second;
        const bool blank = !value.empty() && (value[0] == ' ' || value[0] == '\t');
        text << parameter.first << (blank ? "" : " ") << value << '\n';
    }
    std::istringstream in(text.str());
    // The reader's own messages concern a parameter file, not this record.
    std::ostringstream ignored;
    // For as long as the scope lives, log messages go into a stream that is then discarded.
    cdiLog quiet(ignored);
    const cdiLogScope scope(quiet);
    // The reader is given the recorded parameter file's name in place of a real file.
    vars.SetFilename(parameterFile.name.c_str());
    vars.Read(in);
}
