// The unit of a volume file's values: its sidecar, its run's record, or its name.
#include "cdiValueUnit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

// Sidecars and run records are a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t MaxJsonBytes = 16u << 20;

const char* const Extensions[] = {".nii.gz", ".nii", ".dat", ".vtk"};

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The JSON in the file, or a discarded value when it is missing, too large or broken.
nlohmann::json ReadJson(const fs::path& path)
{
    std::string text;
    if (!cdiReadRegularFile(path.string(), MaxJsonBytes, text))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

// The text under one of the keys of an object; false when none holds text.
bool TextOf(const nlohmann::json& object, std::initializer_list<const char*> keys,
            std::string& text)
{
    if (!object.is_object())
        return false;
    for (const char* key : keys) {
        const auto found = object.find(key);
        if (found != object.end() && found->is_string()) {
            text = found->get<std::string>();
            return true;
        }
    }
    return false;
}

// The unit that the run record gives for the file name among its outputs: in its
// "outputUnits" (name to unit), or an "outputs" entry that names the file with a unit.
bool UnitFromRunRecord(const nlohmann::json& record, const std::string& name, std::string& unit)
{
    if (!record.is_object())
        return false;
    const auto units = record.find("outputUnits");
    if (units != record.end() && units->is_object()) {
        const auto entry = units->find(name);
        if (entry != units->end() && entry->is_string() && !entry->get<std::string>().empty()) {
            unit = entry->get<std::string>();
            return true;
        }
    }
    const auto outputs = record.find("outputs");
    if (outputs == record.end() || !outputs->is_array())
        return false;
    for (const nlohmann::json& output : *outputs) {
        std::string outputName;
        if (TextOf(output, {"name"}, outputName) && outputName == name &&
            TextOf(output, {"unit", "Units"}, unit))
            return true;
    }
    return false;
}

} // namespace

std::string cdiUnitForDisplay(const std::string& unit)
{
    if (unit == "1")
        return std::string();
    std::string shown;
    for (std::size_t k = 0; k < unit.size(); ++k) {
        if (unit[k] == '^' && k + 1 < unit.size() && (unit[k + 1] == '2' || unit[k + 1] == '3')) {
            shown += unit[k + 1] == '2' ? "\u00b2" : "\u00b3";
            ++k;
        } else {
            shown += unit[k];
        }
    }
    return shown;
}

std::string cdiValueUnit(const std::string& path)
{
    const fs::path file(path);
    const std::string name = file.filename().string();
    std::string stem;
    std::string extension;
    for (const char* candidate : Extensions)
        if (EndsWith(name, candidate) && name.size() > std::string(candidate).size()) {
            extension = candidate;
            stem = name.substr(0, name.size() - extension.size());
            break;
        }

    std::string unit;
    if (!stem.empty() &&
        TextOf(ReadJson(file.parent_path() / (stem + ".json")), {"Units", "unit"}, unit))
        return cdiUnitForDisplay(unit);
    if ((extension == ".dat" || extension == ".vtk") &&
        UnitFromRunRecord(ReadJson(file.parent_path() / "run.json"), name, unit))
        return cdiUnitForDisplay(unit);
    // Only the current density's unit is known from its name ("Jz.dat", "Jz_true.dat").
    if (name.rfind("Jz", 0) == 0)
        return "A/m\u00b2";
    return std::string();
}

bool cdiReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& text)
{
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    bool read = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                static_cast<std::uintmax_t>(status.st_size) <= maxBytes;
    char buffer[16384];
    while (read) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        read = got > 0 && text.size() + static_cast<std::size_t>(got) <= maxBytes;
        if (read)
            text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return read;
}
