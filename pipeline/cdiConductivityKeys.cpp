// The keys of a run with two injections, read and checked.
#include "cdiConductivityKeys.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "cdiVariables.h"

namespace cdiConductivityKeys {
namespace {

// Concatenates any streamable parts with a fold expression; numbers take ostringstream's default
// format of six significant digits.
template <typename... Parts> std::string Text(const Parts&... parts)
{
    std::ostringstream text;
    (text << ... << parts);
    return text.str();
}

// A finite number and nothing else; false for empty text or anything more.
bool ParseNumber(const std::string& text, double& value)
{
    // strtod skips leading whitespace itself; when no number is read, end stays at start and the
    // text is rejected.
    const char* start = text.c_str();
    char* end = nullptr;
    value = std::strtod(start, &end);
    if (end == start)
        return false;
    // Only trailing spaces and tabs may follow the number. "1.5 x" fails, and "inf" parses but
    // fails isfinite.
    while (*end == ' ' || *end == '\t')
        ++end;
    return *end == '\0' && std::isfinite(value);
}

// Strips spaces and tabs at both ends; text that is all blank gives an empty string. For example,
// "  2.5 " gives "2.5".
std::string Trimmed(const char* text)
{
    std::string t(text);
    const auto first = t.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return t.substr(first, t.find_last_not_of(" \t") - first + 1);
}

// True for empty text or text of only spaces and tabs.
bool Empty(const char* text)
{
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t')
            return false;
    return true;
}

} // namespace

// Only x and y are used. A pair of zero in-plane length counts as along one line, so it is
// reported. sine is the cross product over the lengths. offset is the distance of the second
// pair's midpoint from the line through first[0] along the first direction. For example, first
// (0,0)-(10,0) and second (5,1)-(15,1) give sine 0, midpoint (10,1) and offset 1 mm; with a 1 mm
// voxel, 1 < 2, so the result is true.
bool AlongOneLine(const cdiBzCurrent::Point first[2], const cdiBzCurrent::Point second[2],
                  double voxelMm)
{
    const double ax = first[1][0] - first[0][0], ay = first[1][1] - first[0][1];
    const double bx = second[1][0] - second[0][0], by = second[1][1] - second[0][1];
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    if (la == 0.0 || lb == 0.0)
        return true;
    const double sine = std::fabs(ax * by - ay * bx) / (la * lb);
    const double mx = 0.5 * (second[0][0] + second[1][0]) - first[0][0];
    const double my = 0.5 * (second[0][1] + second[1][1]) - first[0][1];
    const double offset = std::fabs(ax * my - ay * mx) / la;
    return sine < std::sin(5.0 * M_PI / 180.0) && offset < 2.0 * voxelMm;
}

// Returns at once when injection2_filename is empty or bz_only is off. Otherwise it carries on
// past each bad key, so that every problem is listed together.
std::vector<std::string> Problems(const cdiVariables& vars, int nx, int ny, int nz, double dx,
                                  double dy, double dz, const cdiBzCurrent::Keys& first, Keys& keys)
{
    std::vector<std::string> problems;
    keys.given = !Empty(vars.injection2_filename);
    const bool anyOther = !Empty(vars.injection2_electrode_a) ||
                          !Empty(vars.injection2_electrode_b) || vars.injection2_current != 0.0;
    if (!keys.given) {
        if (anyOther)
            problems.push_back("The conductivity needs two injections: injection2_electrode_a, "
                               "injection2_electrode_b or injection2_current is given, but not "
                               "injection2_filename, the second injection's raw file.");
        return problems;
    }
    if (!vars.bz_only) {
        problems.push_back("injection2_filename is given but bz_only is not 1; the conductivity "
                           "comes from the Bz of two injections in a Bz-only run.");
        return problems;
    }
    const char* names[2] = {"injection2_electrode_a", "injection2_electrode_b"};
    const char* values[2] = {vars.injection2_electrode_a, vars.injection2_electrode_b};
    bool placed[2] = {false, false};
    // placed is set only for an electrode that parses and falls inside the grid. The collinearity
    // check needs both, and it uses the finer in-plane spacing in mm.
    for (int e = 0; e < 2; ++e) {
        if (!cdiBzCurrent::ParsePoint(values[e], keys.electrodeMm[e])) {
            problems.push_back(Text("The conductivity needs two injections: ", names[e], " is '",
                                    Trimmed(values[e]),
                                    "'; it must be three numbers, x y z in mm, where "
                                    "the second current ",
                                    e == 0 ? "enters" : "leaves", "."));
            continue;
        }
        const std::array<int, 3> v = cdiBzCurrent::VoxelOf(keys.electrodeMm[e], dx, dy, dz);
        const int sizes[3] = {nx, ny, nz};
        bool inside = true;
        for (int a = 0; a < 3; ++a)
            inside = inside && v[a] >= 0 && v[a] < sizes[a];
        if (!inside) {
            // The images' reach is (n - 1) * spacing in mm. For example, nx = 128 and dx = 0.002 m
            // give 254 mm.
            problems.push_back(Text(names[e], " (", Trimmed(values[e]),
                                    " mm) lies outside the images, which reach from 0 to ",
                                    (nx - 1) * dx * 1000.0, ", ", (ny - 1) * dy * 1000.0, ", ",
                                    (nz - 1) * dz * 1000.0, " mm."));
            continue;
        }
        placed[e] = true;
    }
    if (placed[0] && placed[1] &&
        AlongOneLine(first.electrodeMm, keys.electrodeMm, std::min(dx, dy) * 1000.0))
        problems.push_back("The two injections' currents run along one line (electrode_a to "
                           "electrode_b and injection2_electrode_a to injection2_electrode_b): "
                           "the 2x2 system for the conductivity's gradient is singular; inject "
                           "the second current across the first.");
    // The current is kept even when invalid. Zero, NaN and infinities are each rejected by the
    // test below.
    keys.current = vars.injection2_current;
    if (!(vars.injection2_current != 0.0) || !std::isfinite(vars.injection2_current))
        problems.push_back(Text("injection2_current is ", vars.injection2_current,
                                "; the second injection needs its current of one cycle in A, "
                                "finite and not 0."));
    const struct {
        const char* name;
        const char* text;
        double fallback;
        double* value;
    } weights[] = {
        {"conductivity_smoothing_mm", vars.conductivity_smoothing_mm, DefaultSmoothingMm,
         &keys.smoothingMm},
        {"conductivity_total_variation", vars.conductivity_total_variation, DefaultTotalVariation,
         &keys.totalVariation},
    };
    // Each weight starts at its default, so an empty key keeps it. Zero is accepted and only
    // negative values are rejected.
    for (const auto& w : weights) {
        *w.value = w.fallback;
        if (!Empty(w.text) && (!ParseNumber(w.text, *w.value) || *w.value < 0.0))
            problems.push_back(Text(w.name, " is '", Trimmed(w.text), "'; it must be empty (",
                                    w.fallback, ") or a number of at least 0."));
    }
    const bool voltage = !Empty(vars.conductivity_reference_voltage);
    const bool mean = !Empty(vars.conductivity_object_mean);
    keys.reference = Keys::Reference::None;
    // At most one absolute scale may be given. When both are, reference stays None and a problem
    // is listed.
    if (voltage && mean) {
        problems.push_back("conductivity_reference_voltage and conductivity_object_mean are both "
                           "given; the absolute scale takes one of them.");
    } else if (voltage) {
        keys.reference = Keys::Reference::Voltage;
        // The voltage may have either sign but not 0; the mean must be strictly positive.
        if (!ParseNumber(vars.conductivity_reference_voltage, keys.referenceVoltage) ||
            keys.referenceVoltage == 0.0)
            problems.push_back(Text("conductivity_reference_voltage is '",
                                    Trimmed(vars.conductivity_reference_voltage),
                                    "'; it must be the measured voltage in V, not 0."));
    } else if (mean) {
        keys.reference = Keys::Reference::ObjectMean;
        if (!ParseNumber(vars.conductivity_object_mean, keys.referenceMean) ||
            !(keys.referenceMean > 0.0))
            problems.push_back(Text("conductivity_object_mean is '",
                                    Trimmed(vars.conductivity_object_mean),
                                    "'; it must be the object's mean conductivity in S/m, above "
                                    "0."));
    }
    return problems;
}

} // namespace cdiConductivityKeys
