// A run of the pipeline that leaves its record: the log passed on unchanged, the NIfTI
// copies of the outputs when asked, and run.json in the run's folder.
#include "cdiRecordedRun.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <ostream>
#include <set>
#include <sstream>
#include <streambuf>

#include "cdiDatasetDescription.h"
#include "cdiLog.h"
#include "cdiProcessor.h"
#include "cdiRunControl.h"
#include "cdiRunRecord.h"
#include "cdiThreads.h"

namespace {

// Passes everything on to another stream unchanged and keeps a copy, so that the
// run's log reaches its reader byte for byte and its error lines can be recorded.
// Unbuffered: a flush of the log flushes the stream behind it.
class TeeBuffer : public std::streambuf {
  public:
    explicit TeeBuffer(std::ostream& target) : out(target) {}
    const std::string& Copy() const { return copy; }

  protected:
    int overflow(int c) override
    {
        if (c == traits_type::eof())
            return traits_type::not_eof(c);
        copy.push_back(static_cast<char>(c));
        out.put(static_cast<char>(c));
        return out ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        copy.append(text, static_cast<std::size_t>(count));
        out.write(text, count);
        return out ? count : 0;
    }
    int sync() override
    {
        out.flush();
        return out ? 0 : -1;
    }

  private:
    std::ostream& out;
    std::string copy;
};

const std::string ErrorPrefix = "ERROR: ";

// The folder the run works in: the current one, absolute; empty when it is gone.
std::string CurrentFolder()
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

// The files the run wrote (written: those it put in place, and the folder's dataset
// description when the caller wrote it), in the order a run writes them, with the
// unit of each volume.
void RecordOutputs(const cdiVariables& vars, const cdiRecordedRunOptions& options,
                   const std::vector<std::string>& written, cdiRunRecord& record)
{
    const std::set<std::string> wrote(written.begin(), written.end());
    std::vector<std::string> candidates;
    std::map<std::string, std::string> units;
    for (const cdiOutputFile& output :
         cdiRunFiles::Outputs(vars, options.unit, options.noiseMaps)) {
        candidates.push_back(output.name);
        units[output.name] = output.unit;
        if (options.nifti && !cdiRunFiles::NiftiName(output.name).empty()) {
            candidates.push_back(cdiRunFiles::NiftiName(output.name, options.niftiCompressed));
            units[candidates.back()] = output.unit;
            candidates.push_back(cdiRunFiles::SidecarName(output.name));
        }
    }
    candidates.push_back(cdiDatasetDescription::FileName);
    record.outputs.clear();
    record.outputUnits.clear();
    for (const std::string& name : candidates)
        if (wrote.count(name) != 0)
            record.outputs.push_back(name);
    for (const std::string& output : record.outputs) {
        const auto unit = units.find(output);
        if (unit != units.end() && !unit->second.empty())
            record.outputUnits[unit->first] = unit->second;
    }
}

} // namespace

std::vector<std::string> cdiLogErrorLines(const std::string& log)
{
    static const std::string FilePrefix = "File I/O Error: ";
    std::vector<std::string> errors;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // An error may continue a line that was left open ("...Reading ...File I/O Error").
        const std::size_t at = line.find(ErrorPrefix);
        const std::size_t fileAt = line.find(FilePrefix);
        if (at != std::string::npos)
            errors.push_back(line.substr(at));
        else if (fileAt != std::string::npos)
            errors.push_back(line.substr(fileAt));
    }
    return errors;
}

bool cdiReadParametersQuietly(const std::string& path, cdiVariables& vars)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::is_regular_file(status) ||
        std::filesystem::file_size(path, error) > cdiVariables::MaxFileBytes || error)
        return false;
    std::ifstream in(path);
    if (!in.is_open())
        return false;
    vars.SetFilename(path.c_str());
    vars.Read(in);
    return true;
}

cdiRecordedRunResult cdiRunRecorded(const std::string& path, const cdiRecordedRunOptions& options,
                                    std::ostream& log, cdiRunControl& control)
{
    cdiRecordedRunResult result;
    cdiRunRecord record;
    record.start = std::chrono::system_clock::now();
    // Taken now: the process's current folder may change while the run goes on.
    record.folder = result.folder = CurrentFolder();
    record.parameterFile = path;
    record.stop = [&control] { return control.StopRequested(); };
    cdiVariables vars;
    const bool readable =
        cdiReadParametersQuietly(cdiRunRecords::PathIn(record.folder, path), vars);

    TeeBuffer tee(log);
    std::ostream teeLog(&tee);
    cdiProcessor processor;
    processor.SetWaitForFolder(options.waitForFolder);
    processor.SetNoiseMaps(options.noiseMaps);
    processor.SetNoiseReport(nullptr); // recorded in run.json below
    processor.SetCallerOutputs(cdiRunRecords::FileName);
    cdiNiftiCopies nifti;
    nifti.on = options.nifti;
    nifti.compressed = options.niftiCompressed;
    nifti.unit = options.unit;
    processor.SetNifti(nifti);

    bool described = false; // the folder's dataset_description.json written
    // What the record holds of the run as it ends, completed or not.
    const auto finishRecord = [&](bool completed) {
        record.end = std::chrono::system_clock::now();
        record.completed = completed;
        record.stageTimes = processor.GetStageTimes();
        record.errors.clear();
        for (const std::string& line : cdiLogErrorLines(tee.Copy()))
            record.errors.push_back(line.compare(0, ErrorPrefix.size(), ErrorPrefix) == 0
                                        ? line.substr(ErrorPrefix.size())
                                        : line);
        // The threads the run's kernels used (--threads, CDI_THREADS or the cores).
        record.threads = std::to_string(cdiThreads::Count());
        record.noise = processor.GetNoise();
        record.conductivity = processor.GetConductivity();
        record.jzUnit = cdiCurrentDensityUnit(options.unit);
        record.digests = processor.GetInputDigests();
        if (readable) {
            record.parameters = &vars;
            record.inputs = cdiRunFiles::Inputs(vars);
            std::vector<std::string> written = processor.GetWrittenFiles();
            if (described)
                written.push_back(cdiDatasetDescription::FileName);
            RecordOutputs(vars, options, written, record);
        }
    };
    // run.json goes in place before "Process completed." is written: a run that says
    // it completed has its record, and one whose record cannot be written stops,
    // saying why.
    control.beforeCompletion = [&] {
        std::string error;
        try {
            // With NIfTI copies the folder is a BIDS derivative dataset: its
            // description goes in place before the record that lists it.
            if (options.nifti && readable) {
                std::vector<std::string> names;
                if (!cdiDatasetDescription::Write(record.folder, vars, names, error)) {
                    cdiLog::Current().Error(error);
                    return false;
                }
                described = !names.empty();
            }
            finishRecord(true);
            if (!cdiRunRecords::Write(cdiRunRecords::FileName, record, error)) {
                cdiLog::Current().Error(error);
                return false;
            }
            // A stop request while the record was made (hashing the inputs, say)
            // still stops the run; its record is then written anew as stopped.
            if (control.StopRequested()) {
                cdiLog::Current().Error("Stopped by the user.");
                return false;
            }
        } catch (const std::exception& failure) {
            cdiLog::Current().Error(std::string("Cannot write the file ") +
                                    cdiRunRecords::FileName + ": " + failure.what() + ".");
            return false;
        }
        result.recorded = true;
        return true;
    };

    // An exception must not end the program with the run (out of memory for the
    // sizes of a bad parameter file, for instance): the run stops and says why.
    // Its log then ends as that of any run that stops.
    try {
        result.completed = processor.Run(path.c_str(), teeLog, &control);
    } catch (const std::bad_alloc&) {
        teeLog << "\nERROR: Not enough memory for the run.\nProcess stopped.\n";
    } catch (const std::exception& failure) {
        teeLog << "\nERROR: " << failure.what() << "\nProcess stopped.\n";
    } catch (...) {
        teeLog << "\nERROR: The run failed.\nProcess stopped.\n";
    }
    teeLog.flush();
    control.beforeCompletion = nullptr; // it refers to this call's locals
    result.errors = cdiLogErrorLines(tee.Copy());
    result.noise = processor.GetNoise();
    result.jzUnit = cdiCurrentDensityUnit(options.unit);
    if (result.completed)
        return result;
    result.recorded = false;
    // A run that never got its folder leaves that folder's record alone: it belongs
    // to the run that holds the folder.
    if (!processor.GotFolder()) {
        result.recordError = "Another run holds the folder; its record stays as it is.";
        return result;
    }
    // Nor does a run whose parameter file could not be opened (a name mistyped): the
    // record there is that of another parameter file's run.
    if (!processor.OpenedParameters()) {
        result.recordError =
            "The parameter file cannot be opened; the folder's run.json stays as it is.";
        return result;
    }
    try {
        finishRecord(false);
        result.recorded = cdiRunRecords::Write(cdiRunRecords::FileName, record, result.recordError);
    } catch (const std::exception& failure) {
        result.recordError = std::string("Cannot write the file ") + cdiRunRecords::FileName +
                             ": " + failure.what() + ".";
    }
    return result;
}
