// A run's record (run.json) read back for its report: every field the report shows.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cdiNoise.h"
#include "cdiVariables.h"

// A file the record names, with its size and SHA-256 when it was there.
struct cdiReportFile {
    std::string name;
    bool missing = false;
    unsigned long long size = 0;
    std::string sha256;
};

struct cdiReportRecord {
    std::string version; // of the program that ran
    std::string start;   // UTC, ISO 8601, as recorded
    std::string end;
    std::string status; // "completed" or "stopped" (or what the record says)
    std::vector<std::string> errors;
    cdiReportFile parameterFile;
    // Every parameter as read, in the record's order, values as text.
    std::vector<std::pair<std::string, std::string>> parameters;
    std::vector<cdiReportFile> inputs;
    std::vector<std::string> outputs;
    std::map<std::string, std::string> outputUnits;
    // Stage times in seconds, in the record's order ("acquisition", ...,
    // "total"); empty when not recorded.
    std::vector<std::pair<std::string, double>> stageSeconds;
    std::string threads; // empty when not recorded
    bool haveNoise = false;
    cdiNoiseSummary noise;
    std::string jzUnit = "A/m^2";
    // The conductivity's iterations as recorded ("conductivity"); haveConductivity false
    // when the run formed none.
    bool haveConductivity = false;
    int conductivityIterations = 0;
    double conductivityChange = 0.0;
    double conductivityTolerance = 0.0;
    bool conductivityConverged = false;

    // Reads the record at path; false with a one-line reason in error when it
    // cannot be read or is no run record.
    static bool Read(const std::string& path, cdiReportRecord& record, std::string& error);

    bool Completed() const { return status == "completed"; }
    // Whether the run wrote the file (it is among the outputs).
    bool Wrote(const std::string& name) const;
    // A parameter's value as text; empty when it was not read.
    std::string Parameter(const std::string& key) const;
    // The stage time recorded under key; negative when there is none.
    double Seconds(const std::string& key) const;
    // The parameters as the run read them, into vars.
    void Variables(cdiVariables& vars) const;
};
