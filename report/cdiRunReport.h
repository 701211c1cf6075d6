// The report of a run: its record, montages of its volumes and its figures, as one HTML page.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cdiFont.h"
#include "cdiReportContent.h"
#include "cdiScalarDataset.h"

class cdiRunReport {
  public:
    // The page's name, written in the run's folder.
    static constexpr const char* FileName = "report.html";
    // Figures are scaled down, voxel for voxel, until a montage is at most
    // this many pixels across: Jz's alone in its row, the others two a row.
    static constexpr int MaxJzMontageWidth = 1100;
    static constexpr int MaxMontageWidth = 560;
    // |J| with its arrows is drawn up to this many pixels a voxel, within
    // MaxJzMontageWidth, so that a small volume's arrows can be read.
    static constexpr int MaxArrowZoom = 4;
    // Colour scales end at this fraction of the values' magnitudes, so that a
    // few extreme voxels (an unwrapping error at an edge) do not wash out the rest.
    static constexpr double ScaleQuantile = 0.995;

    // Gathers what the report of the run recorded in folder/run.json shows.
    // parameterFile names the parameter file the report is asked for (its
    // folder is the run's); the record must be of a run of it. False with a
    // one-line reason in error when there is no usable record, the record is of
    // another parameter file, or memory is short; a volume that is missing,
    // short or not written by that run is left out with a note instead.
    static bool Gather(const std::string& parameterFile, const cdiFont& font,
                       cdiReportContent& content, std::string& error);

    // Gathers and writes the page as folder/report.html through a safe write;
    // path receives its name. False with a one-line reason in error. stop, when
    // given and true once the page is made, leaves the earlier report as it was.
    static bool Write(const std::string& parameterFile, std::string& path, std::string& error,
                      const std::function<bool()>& stop = nullptr);

    // The magnitude below which the quantile of |values| lies, over the voxels
    // where mask (and mask2) is exactly 1.0, or all voxels without a mask; NaN
    // values are skipped. 0 when there are none.
    static double Quantile(const cdiScalarDataset& values, const cdiScalarDataset* mask,
                           const cdiScalarDataset* mask2, double quantile);
    // How many voxels across each figure pixel stands for, so that a montage of
    // nz slices of nx voxels, ceil(sqrt(nz)) a row, is at most maxWidth pixels across.
    static int Reduction(int nx, int nz, int maxWidth);
    // Tiles a row of a montage of nz slices: ceil(sqrt(nz)).
    static int Columns(int nz);
};
