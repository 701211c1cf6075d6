// The translate keys that align each dataset with the Bx dataset, found from the magnitudes.
#include "cdiAlignment.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "cdiDataset.h"
#include "cdiFFT.h"
#include "cdiLog.h"
#include "cdiRawSource.h"
#include "cdiRegistration.h"
#include "cdiRunPlan.h"
#include "cdiVTKReader.h"
#include "cdiVariables.h"

namespace {

// Axis letters indexed 0, 1, 2, for key names and messages.
const char* const Axes = "xyz";

// The key of one axis: dataset "By" and axis 1 give "By1_translate_y".
std::string KeyName(const std::string& dataset, int axis)
{
    return dataset + "1_translate_" + Axes[axis];
}

// A value as the keys are written: two decimals, no negative zero.
std::string Decimals(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    const std::string written = text;
    // A value in (-0.005, 0), for example -0.004, prints as "-0.00" and is written as "0.00".
    return written == "-0.00" ? "0.00" : written;
}

} // namespace

bool cdiAlignment::Magnitude(const cdiVariables& vars, const cdiRunPlan& plan,
                             const cdiDataset& dataset, cdiScalarDataset& magnitude,
                             std::string& error)
{
    // Each of the four volumes (real and imaginary of two cycles) holds this many values, so a
    // complete raw read gives four times as many.
    const long long voxels = static_cast<long long>(plan.nx) * plan.ny * plan.nz;
    cdiScalarDataset real[2], imag[2];
    for (int cycle = 0; cycle < 2; ++cycle)
        if (!real[cycle].SetSize(plan.nx, plan.ny, plan.nz, plan.dx, plan.dy, plan.dz) ||
            !imag[cycle].SetSize(plan.nx, plan.ny, plan.nz, plan.dx, plan.dy, plan.dz)) {
            error = "the sizes " + plan.Sizes() + " are not those of a volume";
            return false;
        }
    // With acquisition the raw file is read through the dataset's reader; otherwise the four
    // k-space files of an earlier run are read back.
    if (plan.acquires) {
        // The dataset's raw file as the run reads it, whatever its format.
        if (!dataset.source) {
            error = "the raw file '" + dataset.rawFile + "' of the " + dataset.name +
                    " dataset has no reader";
            return false;
        }
        cdiFileDigest digest;
        // The stop callback always answers false, so this read is never interrupted.
        const long long n = dataset.source->Read(
            vars, dataset, plan, cdiKSpaceVolumes{real[0], imag[0], real[1], imag[1]},
            [] { return false; }, digest, error);
        if (n < 4 * voxels) {
            // A reader's own message is kept. Only a short read without one gets this reason, with
            // a negative count shown as 0.
            if (error.empty())
                error = dataset.source->Describe(dataset) +
                        " is missing or short: " + std::to_string(n < 0 ? 0 : n) + " of " +
                        std::to_string(4 * voxels) + " values read";
            return false;
        }
    } else {
        cdiVTKReader reader;
        reader.SetSize(plan.nx, plan.ny, plan.nz);
        // Cycle 1 fills index 0 and cycle 2 fills index 1. Each file must give at least one value
        // per voxel.
        for (int cycle = 1; cycle <= 2; ++cycle)
            for (char part : {'r', 'i'}) {
                const std::string name = dataset.KSpaceFile(part, cycle);
                reader.SetFilename(plan.In(name).c_str());
                const long long n =
                    reader.ReadRawBinary(part == 'r' ? real[cycle - 1] : imag[cycle - 1]);
                if (n < voxels) {
                    error = "the k-space file " + name +
                            " is missing or short: " + std::to_string(n) + " of " +
                            std::to_string(voxels) + " values read";
                    return false;
                }
            }
    }

    cdiFFT fft;
    fft.SetSize(plan.nx, plan.ny, plan.nz);
    magnitude.SetSize(plan.nx, plan.ny, plan.nz, plan.dx, plan.dy, plan.dz);
    cdiScalarDataset cycleMagnitude(plan.nx, plan.ny, plan.nz, plan.dx, plan.dy, plan.dz);
    for (int cycle = 0; cycle < 2; ++cycle) {
        // Each cycle's k-space is transformed in place by a forward 2-D transform before its
        // magnitude is taken.
        if (!fft.fft2d(real[cycle], imag[cycle], 'f')) {
            error = "the Fourier transform of the " + dataset.name + " dataset failed";
            return false;
        }
        fft.mag(real[cycle], imag[cycle], cycleMagnitude);
        // The cycle's complex volumes are freed once its magnitude is formed.
        real[cycle].deleteScalarDataset();
        imag[cycle].deleteScalarDataset();
        for (std::size_t i = 0; i < magnitude.Size(); ++i)
            magnitude.Data()[i] += cycleMagnitude.Data()[i];
    }
    // The quarter turn is applied to the sum, so both cycles are turned together, once.
    if (dataset.quarterTurn)
        magnitude.rotate90(1);
    return true;
}

cdiAlignment cdiAlignment::Find(const cdiVariables& vars, const cdiRunPlan& plan)
{
    cdiAlignment alignment;
    if (plan.datasets.size() < 2) {
        alignment.problem = "the parameters name no dataset to align with Bx";
        return alignment;
    }
    // The kernels' lines (a failed read) go nowhere: each problem is told once, here.
    std::ostringstream ignored;
    // A log writing into a discarded stream is made current for this scope, so lines from the
    // readers and transforms are dropped.
    cdiLog quiet(ignored);
    const cdiLogScope scope(quiet);
    cdiScalarDataset reference;
    // Dataset 0 is Bx. If its magnitude cannot be formed, the whole alignment fails with that
    // problem and an empty dataset list.
    if (!Magnitude(vars, plan, plan.datasets[0], reference, alignment.problem))
        return alignment;
    cdiRegistration registration;
    registration.SetSize(plan.nx, plan.ny, plan.nz);
    const double* bxKeys = plan.datasets[0].translate;
    for (std::size_t d = 1; d < plan.datasets.size(); ++d) {
        const cdiDataset& dataset = plan.datasets[d];
        cdiDatasetAlignment found;
        found.name = dataset.name;
        for (int a = 0; a < 3; ++a)
            found.translate[a] = dataset.translate[a];
        cdiScalarDataset moving;
        // A dataset that cannot be read is still listed, with its present keys and the reason, so
        // that Lines reports it.
        if (!Magnitude(vars, plan, dataset, moving, found.problem)) {
            alignment.datasets.push_back(found);
            continue;
        }
        const cdiRegistrationResult result = registration.translation(reference, moving);
        found.found = result.found;
        found.problem = result.problem;
        found.confidence = result.confidence;
        found.peakSigmas = result.peakSigmas;
        if (result.found)
            for (int a = 0; a < 3; ++a) {
                found.axisFound[a] = result.axisFound[a];
                // Moving is Bx's magnitude moved by the shift: its keys must move it back
                // to where Bx's keys put Bx.
                if (result.axisFound[a])
                    found.translate[a] = bxKeys[a] - result.shift[a];
            }
        alignment.datasets.push_back(found);
    }
    return alignment;
}

std::vector<std::string> cdiAlignment::Lines() const
{
    std::vector<std::string> lines;
    // A problem for the whole alignment replaces every per-dataset line.
    if (!problem.empty()) {
        lines.push_back("# cannot align the datasets: " + problem + ".");
        return lines;
    }
    for (const cdiDatasetAlignment& dataset : datasets) {
        if (!dataset.found) {
            lines.push_back("# " + dataset.name + " cannot be aligned with Bx: " + dataset.problem +
                            ".");
            continue;
        }
        // Found keys come first, as parameter lines. Axes that could not be told follow as comment
        // lines that give their unchanged value.
        for (int a = 0; a < 3; ++a)
            if (dataset.axisFound[a])
                lines.push_back(KeyName(dataset.name, a) + " " + Decimals(dataset.translate[a]));
        for (int a = 0; a < 3; ++a)
            if (!dataset.axisFound[a])
                lines.push_back("# " + KeyName(dataset.name, a) + " stays " +
                                Decimals(dataset.translate[a]) +
                                ": the Bx magnitude does not change along " + Axes[a] + ".");
        char confidence[160];
        std::snprintf(confidence, sizeof confidence,
                      "# %s matches Bx with confidence %.2f (%.0f times a chance match).",
                      dataset.name.c_str(), dataset.confidence, dataset.peakSigmas);
        lines.push_back(confidence);
    }
    return lines;
}

bool cdiAlignment::AnyFound() const
{
    for (const cdiDatasetAlignment& dataset : datasets)
        if (dataset.found)
            return true;
    return false;
}

std::string cdiAlignment::Rewrite(const std::string& parameterText) const
{
    struct Key {
        std::string name;
        std::string value;
        bool given = false;
    };
    std::vector<Key> keys;
    // Only axes actually found become keys; the file keeps its other keys as they are.
    for (const cdiDatasetAlignment& dataset : datasets)
        for (int a = 0; a < 3; ++a)
            if (dataset.found && dataset.axisFound[a])
                keys.push_back({KeyName(dataset.name, a), Decimals(dataset.translate[a])});

    std::string out;
    std::size_t start = 0;
    while (start < parameterText.size()) {
        std::size_t end = parameterText.find('\n', start);
        const bool ended = end != std::string::npos;
        if (!ended)
            end = parameterText.size();
        // Lines are split on '\n' only. A '\r' from a CRLF file therefore stays at the end of the
        // line and is put back after a rewrite.
        std::string line = parameterText.substr(start, end - start);
        const std::size_t first = line.find_first_not_of(" \t");
        const std::size_t keyEnd =
            first == std::string::npos ? std::string::npos : line.find_first_of(" \t\r", first);
        if (first != std::string::npos) {
            // The key is the first word after leading blanks, and it must match a found key name
            // exactly.
            const std::string name = line.substr(
                first, keyEnd == std::string::npos ? std::string::npos : keyEnd - first);
            for (Key& key : keys)
                if (key.name == name) {
                    const bool carriageReturn = !line.empty() && line.back() == '\r';
                    // The line becomes the original indentation, the key and its new value;
                    // anything after the old value is dropped. Every line that gives the key is
                    // rewritten, duplicates included.
                    line = line.substr(0, first) + key.name + " " + key.value +
                           (carriageReturn ? "\r" : "");
                    key.given = true;
                }
        }
        out += line;
        if (ended)
            out += '\n';
        start = end + 1;
    }
    // If the text does not end in a newline, one is added before the first appended key, and only
    // once.
    bool needsEnd = !out.empty() && out.back() != '\n';
    for (const Key& key : keys)
        if (!key.given) {
            if (needsEnd)
                out += '\n';
            needsEnd = false;
            out += key.name + " " + key.value + "\n";
        }
    return out;
}
