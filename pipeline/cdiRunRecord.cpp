// Writes the record of a run as JSON: what ran, on what, with what result.
#include "cdiRunRecord.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "cdiAtomicFile.h"
#include "cdiSha256.h"
#include "cdiUtf8.h"
#include "cdiVersion.h"

namespace {

// The entry of a file named relative to folder; the name is recorded as given. A
// digest the run took as it read the file is used as it is.
nlohmann::json FileEntry(const cdiRunRecord& record, const std::string& name)
{
    // Starts the entry with the name alone. A digest the run already took supplies both size and
    // SHA-256, and the file is not touched again; otherwise size and digest come from the file on
    // disk.
    nlohmann::json entry = {{"name", name}};
    // Digests are keyed by the name exactly as the run wrote it, so "B.raw" and "./B.raw" are
    // different keys, and the second would be read and hashed again.
    const auto known = record.digests.find(name);
    if (known != record.digests.end()) {
        entry["size"] = known->second.size;
        entry["sha256"] = known->second.sha256;
        return entry;
    }
    // A relative name is found in the record's folder, and an absolute name is used as it stands,
    // so the recorded name and the file read may differ in text.
    const std::string path = cdiRunRecords::PathIn(record.folder, name);
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // When the size cannot be read (no such file, or no access), the entry gets "missing" and no
    // size.
    if (error) {
        entry["missing"] = true;
        return entry;
    }
    entry["size"] = size;
    std::string digest;
    // The stop function goes to the hashing. If hashing fails because stop asked to give up, only
    // the size is kept. Any other failure marks the entry missing, even though its size is
    // present.
    if (cdiSha256::OfFile(path, digest, record.stop))
        entry["sha256"] = digest;
    else if (!(record.stop && record.stop()))
        entry["missing"] = true;
    return entry;
}

nlohmann::json ParameterValue(const cdiVariables::KeyRead& key)
{
    // Only keys flagged as numbers are parsed, without exceptions. For example, "1e3" becomes the
    // number 1000, while "inf" or "nan" fail the parse and fall through to the text.
    if (key.number) {
        const nlohmann::json number = nlohmann::json::parse(key.value, nullptr, false);
        if (!number.is_discarded() && number.is_number())
            return number;
    }
    return key.value; // text, and numbers JSON cannot hold (inf, nan)
}

// JSON holds no infinity: an SNR without measured noise is null.
nlohmann::json Finite(double value)
{
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

nlohmann::json NoiseJson(const cdiNoiseSummary& noise, const std::string& jzUnit)
{
    const cdiNoiseBox& box = noise.box;
    nlohmann::json images = nlohmann::json::array();
    for (const cdiImageNoise& image : noise.images)
        images.push_back({{"dataset", image.dataset},
                          {"cycle", image.cycle},
                          {"sigma", image.sigma},
                          {"meanMagnitude", image.meanMagnitude},
                          {"maskVoxels", image.maskVoxels},
                          {"snr", Finite(image.Snr())}});
    // The box's x and y are written as [first, last] pairs. ReadNoise accepts them back only as
    // exactly two integers.
    nlohmann::json json = {
        {"estimator", "standard deviation of the real and imaginary parts of each image in the "
                      "masks' noise box"},
        {"box",
         {{"x", {box.x0, box.x1}},
          {"y", {box.y0, box.y1}},
          {"z", box.z},
          {"voxels", box.Voxels()}}},
        {"images", images},
        {"maps", noise.maps},
    };
    // The field medians and Jz's median exist only when maps were made. ReadNoise reads them back
    // under the same flag.
    if (noise.maps) {
        // Fields are held in tesla and written in nanotesla, so 2.5e-9 T is written as 2.5.
        // ReadNoise divides by 1e9 to undo this.
        json["fieldMedianNanotesla"] = {{"Bx", noise.fieldMedianBx * 1e9},
                                        {"By", noise.fieldMedianBy * 1e9}};
        json["jzMedian"] = noise.jzMedian;
        json["jzUnit"] = jzUnit;
    }
    // Datasets of many echoes: each echo's Tc and share of the weights, and the combined
    // field's median size and standard deviation.
    if (!noise.echoes.empty()) {
        nlohmann::json echoes = nlohmann::json::array();
        for (const cdiNoiseSummary::Echoes& e : noise.echoes)
            echoes.push_back({{"dataset", e.dataset},
                              {"tcSeconds", e.currentTimes},
                              {"meanWeights", e.meanWeights},
                              {"fieldMedianNanotesla", e.fieldMedian * 1e9},
                              {"sigmaMedianNanotesla", e.sigmaMedian * 1e9}});
        json["echoes"] = echoes;
    }
    return json;
}

// JSON holds UTF-8 only: every text in json, keys too, made UTF-8 of the same
// meaning (parameter values, file names and error lines come from outside, and
// older tools write Latin-1).
void ToUtf8(nlohmann::json& json)
{
    // Text that is already valid UTF-8 is kept as it is. Other text has its invalid bytes read as
    // Latin-1.
    if (json.is_string()) {
        std::string& text = json.get_ref<std::string&>();
        if (!cdiUtf8::IsValid(text))
            text = cdiUtf8::FromLatin1WhereInvalid(text);
    } else if (json.is_array()) {
        for (nlohmann::json& element : json)
            ToUtf8(element);
    } else if (json.is_object()) {
        // Object keys cannot be renamed in place, so the object is rebuilt. If two keys repair to
        // the same text, the one assigned last replaces the other.
        nlohmann::json repaired = nlohmann::json::object();
        for (auto& [key, value] : json.items()) {
            ToUtf8(value);
            repaired[cdiUtf8::FromLatin1WhereInvalid(key)] = std::move(value);
        }
        json = std::move(repaired);
    }
}

} // namespace

namespace cdiRunRecords {

std::string IsoTime(std::chrono::system_clock::time_point when)
{
    // The time is cut to whole milliseconds first. For example, 1 234 567 ms gives 1234 s for
    // gmtime_r and ".567" from the remainder.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // The buffer leaves room for fields wider than the usual 24 characters, so snprintf does not
    // cut the text short.
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(milliseconds % 1000));
    return text;
}

std::string ToJson(const cdiRunRecord& record)
{
    // Every key the parameters read, in the form ParameterValue gives it. A key read twice keeps
    // its last value, and no parameters object is given when parameters is null.
    nlohmann::json parameters = nlohmann::json::object();
    if (record.parameters)
        for (const cdiVariables::KeyRead& key : record.parameters->keysRead)
            parameters[key.key] = ParameterValue(key);
    nlohmann::json inputs = nlohmann::json::array();
    for (const std::string& name : record.inputs)
        inputs.push_back(FileEntry(record, name));
    // The total is the sum of the three stages, not end minus start, so time outside the stages is
    // left out.
    const double total = record.stageTimes.acquisition + record.stageTimes.reconstruction +
                         record.stageTimes.currentDensity;
    nlohmann::json json = {
        {"program", {{"name", "cdi"}, {"version", cdiVersion::Full}}},
        {"start", IsoTime(record.start)},
        {"end", IsoTime(record.end)},
        {"parameterFile", FileEntry(record, record.parameterFile)},
        {"parameters", parameters},
        {"inputs", inputs},
        {"outputs", record.outputs},
        {"outputUnits", record.outputUnits},
        {"stageSeconds",
         {{"acquisition", record.stageTimes.acquisition},
          {"reconstruction", record.stageTimes.reconstruction},
          {"currentDensity", record.stageTimes.currentDensity},
          {"total", total}}},
        {"status", record.completed ? "completed" : "stopped"},
        {"errors", record.errors},
    };
    // Threads, noise and conductivity appear only when known, measured or formed. Readers must
    // allow for their absence.
    if (!record.threads.empty())
        json["threads"] = record.threads;
    if (!record.noise.images.empty())
        json["noise"] = NoiseJson(record.noise, record.jzUnit);
    if (record.conductivity.formed)
        json["conductivity"] = {{"iterations", record.conductivity.iterations},
                                {"final_change", record.conductivity.finalChange},
                                {"tolerance", record.conductivity.tolerance},
                                {"converged", record.conductivity.converged},
                                {"unit", record.conductivity.unit}};
    // The whole tree is repaired before dump, because the library's dump throws on invalid UTF-8.
    // dump(2) indents by two spaces.
    ToUtf8(json);
    return json.dump(2) + "\n";
}

bool Write(const std::string& path, const cdiRunRecord& record, std::string& error)
{
    // The file is written through cdiAtomicFile, so a failed write leaves any earlier record at
    // that path in place.
    const std::string text = ToJson(record);
    cdiAtomicFile file(PathIn(record.folder, path));
    if (file.IsOpen())
        file.Stream() << text;
    // A failed open and a failed commit share one message. It names path as the caller gave it,
    // and adds the system's words only when the file reports some.
    if (!file.IsOpen() || !file.Commit()) {
        error = "Cannot write the file " + path +
                (file.Error().empty() ? "" : ": " + file.Error()) + ".";
        return false;
    }
    return true;
}

bool ReadNoise(const std::string& path, cdiNoiseSummary& noise, std::string& jzUnit,
               std::string& error)
{
    // Only a regular file is opened: a FIFO of that name would wait for a writer.
    std::error_code statusError;
    const auto status = std::filesystem::status(path, statusError);
    // A path that does not exist passes this check and is reported by the open below as "there is
    // no run record".
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        error = "the run record " + path + " is no regular file";
        return false;
    }
    std::ifstream in(path);
    if (!in.is_open()) {
        error = "there is no run record " + path;
        return false;
    }
    // The parse runs without exceptions, so malformed text is reported as an error line rather
    // than thrown.
    const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        error = "the run record " + path + " is no JSON object";
        return false;
    }
    const auto found = json.find("noise");
    if (found == json.end() || !found->is_object()) {
        error = "the run record " + path + " holds no noise";
        return false;
    }
    const nlohmann::json& n = *found;
    // A key that is absent or not a number reads as 0.0, so missing fields give zeros rather than
    // a failure.
    auto number = [](const nlohmann::json& object, const char* key) {
        const auto value = object.find(key);
        return value != object.end() && value->is_number() ? value->get<double>() : 0.0;
    };
    // The summary is cleared before reading. After the images check fails, the caller holds an
    // empty summary, and jzUnit is changed only when the record gives one.
    noise = cdiNoiseSummary();
    const auto images = n.find("images");
    if (images == n.end() || !images->is_array()) {
        error = "the noise of the run record " + path + " lists no images";
        return false;
    }
    // Entries that are not objects are skipped. A missing dataset name reads as "?", and cycle and
    // maskVoxels are truncated from doubles.
    for (const nlohmann::json& entry : *images) {
        if (!entry.is_object())
            continue;
        cdiImageNoise image;
        const auto dataset = entry.find("dataset");
        image.dataset = dataset != entry.end() && dataset->is_string() ? dataset->get<std::string>()
                                                                       : std::string("?");
        image.cycle = static_cast<int>(number(entry, "cycle"));
        image.sigma = number(entry, "sigma");
        image.meanMagnitude = number(entry, "meanMagnitude");
        image.maskVoxels = static_cast<long long>(number(entry, "maskVoxels"));
        noise.images.push_back(image);
    }
    const auto box = n.find("box");
    if (box != n.end() && box->is_object()) {
        // Each box range is taken only when it is exactly two integers. Otherwise it keeps the
        // cleared summary's values.
        auto range = [&](const char* key, int& first, int& last) {
            const auto pair = box->find(key);
            if (pair != box->end() && pair->is_array() && pair->size() == 2 &&
                (*pair)[0].is_number_integer() && (*pair)[1].is_number_integer()) {
                first = (*pair)[0].get<int>();
                last = (*pair)[1].get<int>();
            }
        };
        range("x", noise.box.x0, noise.box.x1);
        range("y", noise.box.y0, noise.box.y1);
        noise.box.z = static_cast<int>(number(*box, "z"));
    }
    const auto echoes = n.find("echoes");
    if (echoes != n.end() && echoes->is_array())
        for (const nlohmann::json& e : *echoes) {
            if (!e.is_object())
                continue;
            cdiNoiseSummary::Echoes read;
            const auto dataset = e.find("dataset");
            if (dataset != e.end() && dataset->is_string())
                read.dataset = dataset->get<std::string>();
            // Elements that are not numbers read as 0.0, so tcSeconds and meanWeights keep their
            // lengths and stay aligned by echo.
            const auto numbers = [&](const char* key, std::vector<double>& values) {
                const auto list = e.find(key);
                if (list != e.end() && list->is_array())
                    for (const nlohmann::json& v : *list)
                        values.push_back(v.is_number() ? v.get<double>() : 0.0);
            };
            numbers("tcSeconds", read.currentTimes);
            numbers("meanWeights", read.meanWeights);
            read.fieldMedian = number(e, "fieldMedianNanotesla") / 1e9;
            read.sigmaMedian = number(e, "sigmaMedianNanotesla") / 1e9;
            noise.echoes.push_back(read);
        }
    const auto maps = n.find("maps");
    // Maps count as made only when "maps" is the boolean true. The string "true" reads as false,
    // and the map fields are then skipped.
    noise.maps = maps != n.end() && maps->is_boolean() && maps->get<bool>();
    if (noise.maps) {
        const auto field = n.find("fieldMedianNanotesla");
        if (field != n.end() && field->is_object()) {
            noise.fieldMedianBx = number(*field, "Bx") / 1e9;
            noise.fieldMedianBy = number(*field, "By") / 1e9;
        }
        noise.jzMedian = number(n, "jzMedian");
        const auto unit = n.find("jzUnit");
        if (unit != n.end() && unit->is_string())
            jzUnit = unit->get<std::string>();
    }
    return true;
}

std::vector<std::string> NoiseSummaryLines(const std::string& folder)
{
    // The record is looked for under its standard name in folder. jzUnit starts at "A/m^2" and
    // stays so when the record gives no unit.
    const std::string path = (std::filesystem::path(folder) / FileName).string();
    cdiNoiseSummary noise;
    std::string jzUnit = "A/m^2", error;
    if (!ReadNoise(path, noise, jzUnit, error))
        return {"no noise summary: " + error};
    return cdiNoiseLines(noise, jzUnit);
}

std::string PathIn(const std::string& folder, const std::string& name)
{
    const std::filesystem::path file(name);
    // For example, folder "out" and name "B.raw" give "out/B.raw". "/data/B.raw", or any name with
    // an empty folder, comes back unchanged.
    if (folder.empty() || file.is_absolute())
        return name;
    return (std::filesystem::path(folder) / file).string();
}

} // namespace cdiRunRecords
