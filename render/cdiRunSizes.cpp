// The sizes of a run's volumes from the parameter file in their folder.
#include "cdiRunSizes.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include "cdiValueUnit.h"
#include "cdiVariables.h"

bool cdiFindRunSizes(const std::string& folder, cdiRunSizes& sizes)
{
    namespace fs = std::filesystem;
    // A directory error ends the scan quietly, keeping what was found so far. Sorting by path
    // makes the chosen file independent of directory order.
    std::error_code error;
    std::vector<fs::path> candidates;
    for (fs::directory_iterator entry(folder.empty() ? "." : folder, error), end;
         !error && entry != end; entry.increment(error))
        if (entry->path().extension() == ".cdi" && entry->is_regular_file(error))
            candidates.push_back(entry->path());
    std::sort(candidates.begin(), candidates.end());
    for (const fs::path& candidate : candidates) {
        std::string text;
        // Files that fail to read within cdiVariables::MaxFileBytes are skipped, and so are those
        // lacking three positive sizes. The first file that passes both fills sizes; sizes is left
        // untouched when none does.
        if (!cdiReadRegularFile(candidate.string(), cdiVariables::MaxFileBytes, text))
            continue;
        std::istringstream in(text);
        cdiVariables parameters;
        parameters.Read(in);
        if (parameters.B_Nx > 0 && parameters.B_Ny > 0 && parameters.B_Nz > 0) {
            sizes.nx = parameters.B_Nx;
            sizes.ny = parameters.B_Ny;
            sizes.nz = parameters.B_Nz;
            sizes.fov = parameters.B_FOV;
            sizes.sliceThickness = parameters.B_slice_thickness;
            sizes.parameterFile = candidate.string();
            return true;
        }
    }
    return false;
}

std::vector<std::string> cdiRunViewerFiles(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    // A failing check counts as a missing file, since is_regular_file reports false when it sets
    // error.
    const auto exists = [&folder, &error](const char* name) {
        return std::filesystem::is_regular_file(std::filesystem::path(folder) / name, error);
    };
    const auto add = [&folder, &files](const char* name) {
        files.push_back((std::filesystem::path(folder) / name).string());
    };
    // A run of Bz alone: its field, the projected current with its arrows, the in-plane
    // current's magnitude and Bz's magnitude.
    if (exists("Jx_projected.dat") && exists("Jy_projected.dat")) {
        // Files are added in pane order, and missing ones are skipped, so later files move up a
        // pane.
        for (const char* name : {"fieldBz.dat", "Jmag_projected.dat", "Jx_projected.dat",
                                 "Jy_projected.dat", "Jmag_inplane.dat", "magBzc1.dat"})
            if (exists(name))
                add(name);
        return files;
    }
    // A run of three orientations: the whole current, |J| first for its arrows.
    if (exists("Jx.dat") && exists("Jy.dat") && exists("Jz.dat")) {
        for (const char* name : {"Jmag.dat", "Jx.dat", "Jy.dat", "Jz.dat", "divJ.dat"})
            if (exists(name))
                add(name);
        // Only the first of these two that exists is added.
        for (const char* name : {"sigmadivJ.dat", "magBxc1.dat"})
            if (exists(name)) {
                add(name);
                break;
            }
        return files;
    }
    for (const char* name : {"Jz.dat", "magBxc1.dat", "magByc1.dat", "bmaskBx.dat", "bmaskBy.dat"})
        if (exists(name))
            add(name);
    // Without Jz.dat or any of the B magnitudes and masks, the list stays empty even if the files
    // below exist.
    if (files.empty())
        return files; // no run's results here
    // At most one of these is appended, which keeps the list at six files.
    for (const char* name : {"sigmaJz.dat", "magBzc1.dat", "Jz_true.dat"})
        if (exists(name)) {
            files.push_back((std::filesystem::path(folder) / name).string());
            break;
        }
    return files;
}
