// What a run's report shows, gathered from its folder: the page is made from this alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cdiJzStatistics.h"
#include "cdiReportRecord.h"
#include "cdiTruthError.h"
#include "cdiWholeCurrentStatistics.h"

// One picture of the report: a montage of a volume's slices with its colour bar.
struct cdiReportFigure {
    std::string name;    // short, unique in the report: "jz", "magBx", ...
    std::string heading; // "Current density Jz"
    std::string caption; // what it shows and how its colours are scaled
    std::vector<std::uint8_t> png;
    int width = 0;
    int height = 0;
    bool paired = false; // set beside the next paired figure on a wide page
};

struct cdiReportContent {
    std::string folder;        // the run's folder, absolute
    std::string parameterName; // the parameter file's name
    cdiReportRecord record;
    std::string description; // cdi_description, trimmed
    int nx = 0;
    int ny = 0;
    int nz = 0;
    double voxelMm[3] = {0.0, 0.0, 0.0}; // 0 when not known
    std::string jzUnit;                  // as shown: "A/m²"
    // What could not be shown and why, and files that changed since the run.
    std::vector<std::string> notes;
    std::vector<cdiReportFigure> figures;
    bool haveJz = false;
    cdiJzStatistics jz;
    bool haveTruth = false; // a phantom's Jz_true.dat was there
    std::string truthFile;
    cdiTruthError truth;
    // A run of three orientations: Jx, Jy, |J| and the divergence inside the object.
    bool haveWholeCurrent = false;
    cdiWholeCurrentStatistics whole;
    bool haveDivergence = false;
    std::string divergenceUnit; // as shown: "A/m³"
    // The scale of the figures: one pixel for this many voxels across (1: all
    // shown), of Jz's and of the others.
    int jzReduction = 1;
    int reduction = 1;
};
