// Writes the record of a run as JSON: what ran, on what, with what result.
#include "cdiRunRecord.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "cdiAtomicFile.h"
#include "cdiSha256.h"
#include "cdiVersion.h"

namespace {

// File times may lag the clock by a tick of the kernel's coarse clock.
constexpr double FileTimeSlackSeconds = 1.0;

nlohmann::json FileEntry(const std::string& name)
{
    nlohmann::json entry = {{"name", name}};
    std::error_code error;
    const auto size = std::filesystem::file_size(name, error);
    std::string digest;
    if (error || !cdiSha256::OfFile(name, digest)) {
        entry["missing"] = true;
        return entry;
    }
    entry["size"] = size;
    entry["sha256"] = digest;
    return entry;
}

nlohmann::json ParameterValue(const cdiVariables::KeyRead& key)
{
    if (key.number) {
        const nlohmann::json number = nlohmann::json::parse(key.value, nullptr, false);
        if (!number.is_discarded() && number.is_number())
            return number;
    }
    return key.value; // text, and numbers JSON cannot hold (inf, nan)
}

} // namespace

namespace cdiRunRecords {

std::string IsoTime(std::chrono::system_clock::time_point when)
{
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(milliseconds % 1000));
    return text;
}

std::string ToJson(const cdiRunRecord& record)
{
    nlohmann::json parameters = nlohmann::json::object();
    if (record.parameters)
        for (const cdiVariables::KeyRead& key : record.parameters->keysRead)
            parameters[key.key] = ParameterValue(key);
    nlohmann::json inputs = nlohmann::json::array();
    for (const std::string& name : record.inputs)
        inputs.push_back(FileEntry(name));
    const double total = record.stageTimes.acquisition + record.stageTimes.reconstruction +
                         record.stageTimes.currentDensity;
    nlohmann::json json = {
        {"program", {{"name", "cdi"}, {"version", cdiVersion::Full}}},
        {"start", IsoTime(record.start)},
        {"end", IsoTime(record.end)},
        {"parameterFile", FileEntry(record.parameterFile)},
        {"parameters", parameters},
        {"inputs", inputs},
        {"outputs", record.outputs},
        {"stageSeconds",
         {{"acquisition", record.stageTimes.acquisition},
          {"reconstruction", record.stageTimes.reconstruction},
          {"currentDensity", record.stageTimes.currentDensity},
          {"total", total}}},
        {"status", record.completed ? "completed" : "stopped"},
        {"errors", record.errors},
    };
    if (!record.threads.empty())
        json["threads"] = record.threads;
    return json.dump(2) + "\n";
}

bool Write(const std::string& path, const cdiRunRecord& record, std::string& error)
{
    const std::string text = ToJson(record);
    cdiAtomicFile file(path);
    if (file.IsOpen())
        file.Stream() << text;
    if (!file.IsOpen() || !file.Commit()) {
        error = "Cannot write the file " + path + ".";
        return false;
    }
    return true;
}

std::vector<std::string> WrittenSince(const std::vector<std::string>& candidates,
                                      std::chrono::system_clock::time_point since)
{
    const double start =
        std::chrono::duration<double>(since.time_since_epoch()).count() - FileTimeSlackSeconds;
    std::vector<std::string> written;
    for (const std::string& name : candidates) {
        struct stat status {};
        if (::stat(name.c_str(), &status) != 0)
            continue;
        const double modified =
            static_cast<double>(status.st_mtim.tv_sec) + status.st_mtim.tv_nsec * 1e-9;
        if (modified >= start)
            written.push_back(name);
    }
    return written;
}

} // namespace cdiRunRecords
