// What a run will do: its findings, outputs, steps and folder.
#include "cdiRunPlan.h"

#include <filesystem>

#include "cdiDatasetDescription.h"
#include "cdiRawSource.h"
#include "cdiRunFiles.h"
#include "cdiThreads.h"

namespace {

// What a file that is no regular file is, in words; "" for a regular file, a
// folder, or nothing at all.
std::string SpecialKind(const std::filesystem::file_status& status)
{
    switch (status.type()) {
    case std::filesystem::file_type::fifo:
        return "a named pipe (FIFO)";
    case std::filesystem::file_type::socket:
        return "a socket";
    case std::filesystem::file_type::character:
        return "a character device";
    case std::filesystem::file_type::block:
        return "a block device";
    case std::filesystem::file_type::unknown:
        return "no regular file";
    default:
        return std::string();
    }
}

} // namespace

int cdiRunPlan::NiftiWorkers()
{
    return cdiThreads::Count();
}

void cdiRunPlan::AddProblem(const std::string& text)
{
    findings.push_back({cdiFinding::Kind::Problem, text, {}});
}

void cdiRunPlan::AddWarning(const std::string& text)
{
    findings.push_back({cdiFinding::Kind::Warning, text, {}});
}

void cdiRunPlan::AddNote(const std::string& text)
{
    findings.push_back({cdiFinding::Kind::Note, text, {}});
}

std::vector<std::string> cdiRunPlan::Problems() const
{
    std::vector<std::string> problems;
    for (const cdiFinding& finding : findings)
        if (finding.kind == cdiFinding::Kind::Problem)
            problems.push_back(finding.text);
    return problems;
}

std::vector<std::string> cdiRunPlan::OutputNames(const cdiVariables& vars, bool noiseMaps,
                                                 bool niftiCopies, bool niftiCompressed)
{
    std::vector<std::string> names;
    for (const cdiOutputFile& output :
         cdiRunFiles::Outputs(vars, cdiLengthUnit::Metre, noiseMaps)) {
        names.push_back(output.name);
        if (niftiCopies && !cdiRunFiles::NiftiName(output.name).empty()) {
            names.push_back(cdiRunFiles::NiftiName(output.name, niftiCompressed));
            names.push_back(cdiRunFiles::SidecarName(output.name));
        }
    }
    if (niftiCopies)
        names.push_back(cdiDatasetDescription::FileName);
    return names;
}

std::vector<std::string> cdiRunPlan::OutputProblems(const std::vector<std::string>& names) const
{
    std::vector<std::string> blocked;
    for (const std::string& name : names) {
        std::error_code error;
        // Through links: a link to a named pipe is as bad as the pipe.
        const std::string kind = SpecialKind(std::filesystem::status(In(name), error));
        if (!error && !kind.empty())
            blocked.push_back("The output " + name + " is " + kind +
                              ", not a regular file: move it away first.");
    }
    return blocked;
}

int cdiRunPlan::Steps() const
{
    // Jz and its file, its noise; a Bz-only run instead: two unwrappings, the phase
    // difference, the field's corrections, the in-plane current (and its noise), the
    // projected current, the files.
    int steps = bzOnly ? 2 + 1 + 1 + 1 + (noiseMaps ? 1 : 0) + 1 + 1 : 2 + (noiseMaps ? 1 : 0);
    for (const cdiDataset& dataset : datasets) {
        steps += (acquires ? 1 : 0) + 2;
        if (dataset.keepsResults)
            steps += 1 + 2 + 1 + 1 + (noiseMaps ? 1 : 0);
        // Many echoes: a step for each later echo and one for their combination, which
        // takes the place of the unwrappings and the phase difference (one step is left
        // for the field map of a kept dataset or of a Bz-only run).
        const int echoes = dataset.source ? dataset.source->Echoes() : 1;
        if (echoes > 1)
            steps += echoes - 1 + 1 - (dataset.keepsResults || bzOnly ? 2 : 3);
    }
    // The whole current: Bz's mask, its two unwrappings, its phase difference, the
    // field maps, Jx to div J and their files; Bz's field noise and theirs.
    if (datasets.size() == 3)
        steps += 1 + 2 + 1 + 1 + 2 + (noiseMaps ? 2 : 0);
    // The conductivity: the second injection's dataset read and reconstructed, its two
    // unwrappings, its phase difference, the reconstruction and its file.
    if (bzOnly && conductivity.given)
        steps += (acquires ? 1 : 0) + 2 + 2 + 1 + 1 + 1;
    return steps;
}

std::string cdiRunPlan::Sizes() const
{
    return std::to_string(nx) + " x " + std::to_string(ny) + " x " + std::to_string(nz);
}

std::string cdiRunPlan::In(const std::string& name) const
{
    if (folder.empty() || name.empty())
        return name;
    return (std::filesystem::path(folder) / name).string();
}
