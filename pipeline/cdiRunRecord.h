// The record of a run (run.json): program, times, parameters, inputs with digests, outputs, ending.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cdiNoise.h"
#include "cdiProcessor.h"
#include "cdiSha256.h"
#include "cdiVariables.h"

struct cdiRunRecord {
    // The folder the run worked in: the names below are relative to it (the
    // current folder when empty), and the record is written there.
    std::string folder;
    std::chrono::system_clock::time_point start;
    std::chrono::system_clock::time_point end;
    std::string parameterFile;                // as given to the run
    const cdiVariables* parameters = nullptr; // the keys it read; none when null
    std::vector<std::string> inputs;          // files the run read; size and SHA-256 are recorded
    // Inputs hashed as the run read them, by name; the others are hashed when the
    // record is made, unless stop (when set) asks to give up: then their size alone
    // is recorded.
    std::map<std::string, cdiFileDigest> digests;
    std::function<bool()> stop;
    std::vector<std::string> outputs; // files the run wrote
    // The unit of the values of each volume file among them ("Jz.dat": "A/m^2").
    std::map<std::string, std::string> outputUnits;
    cdiProcessor::StageTimes stageTimes;
    std::string threads; // the kernels' thread count; empty when not known
    bool completed = false;
    std::vector<std::string> errors; // the run's "ERROR: " lines, without the prefix
    // The noise the run measured ("noise"; left out when no image was measured)
    // and the unit its Jz is in.
    cdiNoiseSummary noise;
    std::string jzUnit = "A/m^2";
    // The conductivity the run formed ("conductivity"; left out when none).
    cdiConductivitySummary conductivity;
};

namespace cdiRunRecords {

// The standard name, written in the run's working folder.
constexpr const char* FileName = "run.json";

// UTC in ISO 8601 with milliseconds: "2026-12-15T09:33:26.125Z".
std::string IsoTime(std::chrono::system_clock::time_point when);

// The record as JSON text.
std::string ToJson(const cdiRunRecord& record);

// Writes the record to path (in the record's folder when relative) through a
// temporary file and a rename. False with a one-line reason naming path as given,
// with the system's words ("Cannot write the file run.json: No space left on
// device."), in error when it cannot be written.
bool Write(const std::string& path, const cdiRunRecord& record, std::string& error);

// The "noise" object of the record at path, read back; false with a one-line
// reason in error when the record cannot be read or holds no noise.
bool ReadNoise(const std::string& path, cdiNoiseSummary& noise, std::string& jzUnit,
               std::string& error);

// The lines that tell the noise of the run whose record is in folder: the lines
// of cdiNoiseLines, or one line saying why there are none.
std::vector<std::string> NoiseSummaryLines(const std::string& folder);

// name as a path in folder: name itself when it is absolute or folder is empty.
std::string PathIn(const std::string& folder, const std::string& name);

} // namespace cdiRunRecords
