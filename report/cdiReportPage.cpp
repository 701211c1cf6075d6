// The HTML of a run's report: a summary up top, pictures, then the detail.
#include "cdiReportPage.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>

#include "cdiVersion.h"

namespace {

// Looks that any browser shows offline: system fonts, no script.
const char* const Style = R"(
body { font-family: "DejaVu Sans", "Helvetica Neue", Arial, sans-serif; color: #222;
       max-width: 1300px; margin: 0 auto; padding: 12px 16px 32px; line-height: 1.4; }
h1 { font-size: 1.5em; margin: 0.3em 0 0; }
h2 { font-size: 1.2em; margin: 1.6em 0 0.5em; border-bottom: 1px solid #ccc; }
h3 { font-size: 1em; margin: 0 0 0.3em; }
.sub { color: #555; margin: 0.2em 0 0.8em; }
.status { padding: 8px 12px; border-radius: 4px; font-weight: bold; margin: 0.6em 0; }
.completed { background: #e3f4e1; border: 1px solid #7cbf74; }
.stopped { background: #fbe4e2; border: 1px solid #d9776e; }
.stopped ul { font-weight: normal; margin: 0.4em 0 0; font-family: monospace; }
.notes { background: #fff7dc; border: 1px solid #e0c96f; padding: 6px 12px; border-radius: 4px; }
.notes ul { margin: 0.2em 0; padding-left: 1.2em; }
table { border-collapse: collapse; margin: 0.4em 0; }
th, td { padding: 2px 10px 2px 0; text-align: left; vertical-align: top; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
td.n { white-space: nowrap; }
.glance th { color: #555; font-weight: normal; padding-right: 16px; white-space: nowrap; }
.detail th { border-bottom: 1px solid #ccc; }
.detail tr.all td { border-top: 1px solid #ccc; font-weight: bold; }
figure { margin: 1.2em 0; }
.pair { display: flex; flex-wrap: wrap; column-gap: 28px; }
.pair figure { flex: 0 1 auto; max-width: 100%; }
.pair figcaption { max-width: 38em; }
figure img { display: block; max-width: 100%; height: auto; border: 1px solid #ddd; }
figcaption { color: #444; font-size: 0.92em; margin-top: 0.3em; max-width: 60em; }
sup { font-size: 0.75em; line-height: 0; }
code, .hash { font-family: monospace; font-size: 0.92em; word-break: break-all; }
details { margin: 0.5em 0; }
footer { color: #777; font-size: 0.85em; margin-top: 2em; }
)";

// The Unicode minus sign, used for negative numbers, negative exponents and negative infinity in
// place of a hyphen.
const char* const Minus = "\u2212";

// Fixed-point text with the given number of decimals, e.g. Fixed(3.14159, 2) is "3.14".
std::string Fixed(double value, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// A relative error in per cent with two decimals; one that is no number, or too large
// for decimals to be read, as cdiReportPage::Number writes it; what stands for it when
// there is no truth to relate the error to.
std::string RelativeError(const std::optional<double>& fraction)
{
    // An empty optional means there was no truth to relate the error to, and that is said in
    // words.
    if (!fraction)
        return "none (no truth)";
    const double percent = 100.0 * *fraction;
    // e.g. a fraction of 0.0123 gives "1.23 %". A fraction of 250 (25000 %), or an infinite or NaN
    // one, goes through Number's scientific, ∞ or NaN form.
    if (std::isfinite(percent) && std::fabs(percent) < 1e4)
        return Fixed(percent, 2) + " %";
    return cdiReportPage::Number(percent) + " %";
}

// "2026-12-15T18:04:01.500Z" as "2026-12-15 18:04:01 UTC".
std::string When(const std::string& iso)
{
    // Only a string long enough for a date and time, with a T at index 10, is rewritten. The first
    // 10 characters are kept as the date and the 8 after the T as the time, so fractions of a
    // second and the zone suffix are dropped. Anything else, an empty string included, is shown
    // unchanged.
    if (iso.size() >= 19 && iso[10] == 'T')
        return iso.substr(0, 10) + " " + iso.substr(11, 8) + " UTC";
    return iso;
}

std::string Seconds(double seconds)
{
    // Any negative value is shown as "?". Below 10 s two decimals are shown, e.g. 3.456 gives
    // "3.46 s"; from 10 s one, e.g. 123.47 gives "123.5 s".
    if (seconds < 0.0)
        return "?";
    return seconds < 10.0 ? Fixed(seconds, 2) + " s" : Fixed(seconds, 1) + " s";
}

std::string StageName(const std::string& key)
{
    // Only the currentDensity key gets a spaced name. Every other stage key is shown as recorded.
    if (key == "currentDensity")
        return "current density";
    return key;
}

// One header-and-cell table row. head and cells go in as given, so callers escape any text from
// the record themselves.
std::string Row(const std::string& head, const std::string& cells)
{
    return "<tr><th>" + head + "</th><td>" + cells + "</td></tr>\n";
}

// "every voxel", "every 2nd voxel across and down".
std::string Every(int reduction)
{
    // 0 and negative reductions are treated like 1.
    if (reduction <= 1)
        return "every voxel";
    const int last = reduction % 10;
    // 11, 12 and 13 (also 111, 212, ...) take "th" whatever their last digit, e.g. 12 gives "every
    // 12th", 22 "every 22nd", 3 "every 3rd".
    const bool teen = reduction % 100 >= 11 && reduction % 100 <= 13;
    const char* suffix = teen        ? "th"
                         : last == 1 ? "st"
                         : last == 2 ? "nd"
                         : last == 3 ? "rd"
                                     : "th";
    return "every " + std::to_string(reduction) + suffix + " voxel across and down";
}

std::string Millimetres(double value)
{
    std::ostringstream text;
    // Four significant digits in the stream's default notation, e.g. 0.9375 stays 0.9375 and
    // 1.171875 becomes 1.172.
    text.precision(4);
    text << value;
    return text.str();
}

} // namespace

// Replaces the five characters that could close an attribute or start markup. This lets record
// text sit inside elements and inside double- or single-quoted attributes. Every other byte, UTF-8
// sequences included, is copied as it is.
std::string cdiReportPage::Escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Standard Base64 with = padding, for the data URLs of the embedded PNGs. The reserve is the exact
// output length: four characters per started group of three bytes. Empty input gives an empty
// string.
std::string cdiReportPage::Base64(const std::vector<std::uint8_t>& bytes)
{
    static const char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t k = 0;
    // k + 2 < size is used in place of k < size − 2 so that nothing wraps around when fewer than
    // two bytes exist.
    for (; k + 2 < bytes.size(); k += 3) {
        // Three bytes become a 24-bit value split into four 6-bit indices, e.g. bytes 0x4D 0x61
        // 0x6E give 0x4D616E and indices 19, 22, 5, 46.
        const unsigned triple = (bytes[k] << 16) | (bytes[k + 1] << 8) | bytes[k + 2];
        out += Alphabet[(triple >> 18) & 63];
        out += Alphabet[(triple >> 12) & 63];
        out += Alphabet[(triple >> 6) & 63];
        out += Alphabet[triple & 63];
    }
    // With one byte left, its 8 bits fill the first index and the top two bits of the second,
    // followed by two =. With two bytes left, three indices are filled, followed by one =.
    if (k + 1 == bytes.size()) {
        const unsigned single = bytes[k] << 16;
        out += Alphabet[(single >> 18) & 63];
        out += Alphabet[(single >> 12) & 63];
        out += "==";
    } else if (k + 2 == bytes.size()) {
        const unsigned pair = (bytes[k] << 16) | (bytes[k + 1] << 8);
        out += Alphabet[(pair >> 18) & 63];
        out += Alphabet[(pair >> 12) & 63];
        out += Alphabet[(pair >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string cdiReportPage::Number(double value)
{
    // NaN, the infinities and 0 are handled first, since log10 below gives no usable exponent for
    // them.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? std::string(Minus) + "\u221e" : "\u221e";
    if (value == 0.0)
        return "0";
    const double magnitude = std::fabs(value);
    const std::string sign = value < 0.0 ? Minus : "";
    int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
    // Magnitudes from 0.001 up to exponent 3 are written plainly with 4 significant digits, e.g.
    // 132.2513 as 132.3.
    if (exponent >= -3 && exponent < 4) {
        char text[64];
        std::snprintf(text, sizeof text, "%.4g", magnitude);
        return sign + text;
    }
    // Outside that range the value is written as a mantissa in [1, 10) times a power of ten, e.g.
    // 123456 gives exponent 5, mantissa 1.23456, written 1.235×10 with a superscript 5.
    double mantissa = magnitude / std::pow(10.0, exponent);
    // 9.9996 rounds to 10.000: carry into the exponent.
    if (std::stod(Fixed(mantissa, 3)) >= 10.0) {
        // e.g. 99996 has exponent 4 and mantissa 9.9996, which rounds to 10.000. It becomes
        // mantissa 0.99996, written 1.000, with exponent 5.
        mantissa /= 10.0;
        ++exponent;
    }
    const std::string power =
        exponent < 0 ? std::string(Minus) + std::to_string(-exponent) : std::to_string(exponent);
    return sign + Fixed(mantissa, 3) + "\u00d710<sup>" + power + "</sup>";
}

std::string cdiReportPage::Count(long long value)
{
    // The digits of the magnitude are grouped in threes from the right, and the sign is put back
    // in front afterwards, e.g. −1234567 gives −1 234 567 with narrow spaces.
    const std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        // A space goes before each digit that starts a group of three counted from the end; for 7
        // digits that is before k = 1 and k = 4.
        if (k > 0 && (digits.size() - k) % 3 == 0)
            out += "\u202f"; // narrow, and no line breaks inside a number
        out += digits[k];
    }
    return (value < 0 ? Minus : "") + out;
}

// Builds the whole page in one stream from c alone, in a fixed order: the head with the inline
// style, then the title and status, the at-a-glance table, notes, pictures, noise and Jz detail,
// and the run's record. Text from the record or folder passes through Escape. The markup that
// Number, Count and Seconds produce goes in as it is.
std::string cdiReportPage::Html(const cdiReportContent& c)
{
    const cdiReportRecord& r = c.record;
    std::ostringstream page;
    page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         << "<title>CDI run " << Escape(c.parameterName) << "</title>\n"
         << "<style>" << Style << "</style>\n</head>\n<body>\n";

    // At a glance.
    page << "<h1>CDI run " << Escape(c.parameterName) << "</h1>\n<p class=\"sub\">";
    if (!c.description.empty())
        page << Escape(c.description) << " \u00b7 ";
    // The folder's own name: the page travels with it, so its full path would go stale.
    const std::size_t slash = c.folder.find_last_of('/');
    // A folder without a slash, or one ending in a slash, is shown whole, since the part after the
    // last slash would be empty.
    const std::string folderName = slash == std::string::npos || slash + 1 == c.folder.size()
                                       ? c.folder
                                       : c.folder.substr(slash + 1);
    page << "folder <code>" << Escape(folderName) << "</code></p>\n";
    if (r.Completed()) {
        page << "<div class=\"status completed\">Completed.</div>\n";
    } else {
        page << "<div class=\"status stopped\">Stopped"
             << (r.status == "stopped" ? "" : " (" + Escape(r.status) + ")") << ":";
        page << "<ul>\n";
        if (r.errors.empty())
            page << "<li>the record names no error</li>\n";
        for (const std::string& line : r.errors)
            page << "<li>ERROR: " << Escape(line) << "</li>\n";
        page << "</ul></div>\n";
    }

    page << "<table class=\"glance\">\n";
    // The sizes row is left out while nx is 0, the content's default. The voxel size is added only
    // when its first entry is above 0.
    if (c.nx > 0) {
        std::string sizes = std::to_string(c.nx) + " \u00d7 " + std::to_string(c.ny) + " \u00d7 " +
                            std::to_string(c.nz) + " voxels";
        if (c.voxelMm[0] > 0.0)
            sizes += " of " + Millimetres(c.voxelMm[0]) + " \u00d7 " + Millimetres(c.voxelMm[1]) +
                     " \u00d7 " + Millimetres(c.voxelMm[2]) + " mm";
        page << Row("Sizes", sizes);
    }
    if (c.haveJz) {
        const cdiJzFigures& all = c.jz.all;
        // The whole-volume figures of Jz inside both masks, in the shown Jz unit.
        page << Row("Jz inside both masks", Count(all.voxels) + " voxels: mean " +
                                                Number(all.mean) + ", RMS " + Number(all.rms) +
                                                ", largest |Jz| " + Number(all.maxAbs) + " " +
                                                Escape(c.jzUnit));
    }
    if (c.haveWholeCurrent) {
        const cdiWholeCurrentStatistics& w = c.whole;
        page << Row("Whole current", Count(w.voxels) + " voxels inside all three masks: RMS Jx " +
                                         Number(w.rmsJx) + ", Jy " + Number(w.rmsJy) + ", Jz " +
                                         Number(w.rmsJz) + ", |J| " + Number(w.rmsMagnitude) +
                                         "; largest |J| " + Number(w.maxMagnitude) + " " +
                                         Escape(c.jzUnit));
    }
    if (c.haveDivergence) {
        const cdiWholeCurrentStatistics& w = c.whole;
        std::string text = "RMS " + Number(w.divergenceRms) + " " + Escape(c.divergenceUnit) +
                           " over " + Count(w.divergenceVoxels) + " voxels";
        // The ratio to the predicted noise is given only when predictedRms is above 0. Otherwise
        // the text says why it is missing.
        if (w.havePredicted && w.predictedRms > 0.0)
            text += ", " + Number(w.Ratio()) + " times its predicted noise (" +
                    Number(w.predictedRms) + " " + Escape(c.divergenceUnit) + ")";
        else
            text += "; no predicted noise without the noise maps";
        page << Row("Divergence of J", text);
    }
    // RelativeError writes "none (no truth)" when the relative RMS is absent.
    if (c.haveTruth)
        page << Row("Against the truth",
                    "relative RMS error " + RelativeError(c.truth.all.relativeRms) + " over " +
                        Count(c.truth.all.voxels) + " voxels (" + Escape(c.truthFile) + ")");
    if (r.haveNoise && !r.noise.images.empty()) {
        // Per dataset, its cycles' SNR in order: "Bx 100.7 and 100.3".
        std::string snr;
        std::string dataset;
        // Consecutive images of one dataset are joined with "and"; a change of dataset name starts
        // a new comma-separated group. e.g. images Bx, Bx, By, By give "Bx a and b, By c and d".
        for (const cdiImageNoise& image : r.noise.images) {
            if (image.dataset != dataset)
                snr += (snr.empty() ? "" : ", ") + Escape(image.dataset) + " ";
            else
                snr += " and ";
            snr += Number(image.Snr());
            dataset = image.dataset;
        }
        snr += " (phase cycles 1 and 2)";
        page << Row("SNR", snr);
        // Field medians are in tesla and are shown in nT after multiplying by 1e9.
        if (r.noise.maps)
            page << Row("Noise (medians)", "field " + Number(r.noise.fieldMedianBx * 1e9) +
                                               " nT (Bx), " + Number(r.noise.fieldMedianBy * 1e9) +
                                               " nT (By); Jz " + Number(r.noise.jzMedian) + " " +
                                               Escape(c.jzUnit));
    }
    // The run time comes from the record's "total" entry. The thread count takes the singular only
    // when it is exactly "1".
    std::string run = Seconds(r.Seconds("total"));
    if (!r.threads.empty())
        run += " on " + Escape(r.threads) + (r.threads == "1" ? " thread" : " threads");
    if (!r.start.empty())
        run += ", started " + Escape(When(r.start));
    if (!r.version.empty())
        run += ", cdi " + Escape(r.version);
    page << Row("Run", run);
    page << "</table>\n";

    if (!c.notes.empty()) {
        page << "<div class=\"notes\"><ul>\n";
        for (const std::string& note : c.notes)
            page << "<li>" << Escape(note) << "</li>\n";
        page << "</ul></div>\n";
    }

    // The pictures.
    if (!c.figures.empty()) {
        page << "<h2>Pictures</h2>\n";
        // A stopped run may have no Jz picture: then only the others' reduction is told.
        bool jzShown = false;
        // jzShown becomes true when any figure is named "jz".
        for (const cdiReportFigure& figure : c.figures)
            jzShown = jzShown || figure.name == "jz";
        // With Jz shown, both reductions are told when either is above 1. Without it, only the
        // others' reduction is told, and only when it is above 1.
        if (jzShown && (c.jzReduction > 1 || c.reduction > 1))
            page << "<p>Jz shows " << Every(c.jzReduction) << ", the other pictures "
                 << Every(c.reduction) << ", without blending.</p>\n";
        else if (!jzShown && c.reduction > 1)
            page << "<p>The pictures show " << Every(c.reduction) << ", without blending.</p>\n";
        // Consecutive paired figures share one flex div. It opens when paired turns true, closes
        // when it turns false, and is closed after the loop if the last figure was paired.
        bool inPair = false;
        for (const cdiReportFigure& figure : c.figures) {
            if (figure.paired != inPair)
                page << (figure.paired ? "<div class=\"pair\">\n" : "</div>\n");
            inPair = figure.paired;
            // The PNG is embedded as a Base64 data URL, so the page needs no other file. Width and
            // height let the browser lay out the figure before decoding it.
            page << "<figure id=\"" << Escape(figure.name) << "\">\n<h3>" << Escape(figure.heading)
                 << "</h3>\n<img src=\"data:image/png;base64," << Base64(figure.png)
                 << "\" width=\"" << figure.width << "\" height=\"" << figure.height << "\" alt=\""
                 << Escape(figure.heading) << "\">\n<figcaption>" << Escape(figure.caption)
                 << "</figcaption>\n</figure>\n";
        }
        if (inPair)
            page << "</div>\n";
    }

    // The numbers in detail.
    if (r.haveNoise && !r.noise.images.empty()) {
        const cdiNoiseBox& box = r.noise.box;
        page << "<h2>Noise</h2>\n<p>\u03c3 is the standard deviation of the real and imaginary "
             << "parts of each image in the noise box (voxels x " << box.x0 << "\u2013" << box.x1
             << ", y " << box.y0 << "\u2013" << box.y1 << " of slice " << box.z
             << ", counting from 0 as the viewer and NIfTI tools do); the SNR is the mean "
                "magnitude inside the image's mask over \u03c3.</p>\n"
             << "<table class=\"detail\">\n<tr><th>Image</th><th class=\"n\">\u03c3</th>"
             << "<th class=\"n\">mean magnitude</th><th class=\"n\">mask voxels</th>"
             << "<th class=\"n\">SNR</th></tr>\n";
        // One row per image with σ, mean magnitude, mask voxel count and SNR, in the record's
        // order.
        for (const cdiImageNoise& image : r.noise.images)
            page << "<tr><td>" << Escape(image.dataset) << " cycle " << image.cycle
                 << "</td><td class=\"n\">" << Number(image.sigma) << "</td><td class=\"n\">"
                 << Number(image.meanMagnitude) << "</td><td class=\"n\">"
                 << Count(image.maskVoxels) << "</td><td class=\"n\">" << Number(image.Snr())
                 << "</td></tr>\n";
        page << "</table>\n";
        if (r.noise.maps)
            page << "<p>Medians of the noise maps: field " << Number(r.noise.fieldMedianBx * 1e9)
                 << " nT (Bx) and " << Number(r.noise.fieldMedianBy * 1e9)
                 << " nT (By) inside their masks; Jz " << Number(r.noise.jzMedian) << " "
                 << Escape(c.jzUnit) << " inside the eroded masks.</p>\n";
        // Datasets of many echoes: the combined field change and the echoes' weights.
        for (const cdiNoiseSummary::Echoes& e : r.noise.echoes) {
            // Each multi-echo dataset gets a paragraph and a table of its echoes, numbered from 1.
            // Fields are converted from tesla to nT.
            page << "<p>" << Escape(e.dataset) << ": " << e.meanWeights.size()
                 << " echoes combined by inverse-variance weights; field change (median of "
                 << "|\u0394B| inside the mask) " << Number(e.fieldMedian * 1e9)
                 << " nT, standard deviation (median) " << Number(e.sigmaMedian * 1e9)
                 << " nT (sigma_field" << Escape(e.dataset) << ".dat).</p>\n"
                 << "<table class=\"detail\">\n<tr><th>echo</th><th class=\"n\">Tc (ms)</th>"
                 << "<th class=\"n\">mean weight</th></tr>\n";
            // There is one row per weight. An echo without a matching current time shows Tc as 0;
            // the times are stored in seconds and shown in ms.
            for (std::size_t n = 0; n < e.meanWeights.size(); ++n)
                page << "<tr><td>" << n + 1 << "</td><td class=\"n\">"
                     << Number(n < e.currentTimes.size() ? e.currentTimes[n] * 1000.0 : 0.0)
                     << "</td><td class=\"n\">" << Number(e.meanWeights[n]) << "</td></tr>\n";
            page << "</table>\n";
        }
    }

    if (c.haveJz) {
        page << "<h2>Jz inside the masks</h2>\n<p>Over the voxels inside both masks "
             << "(bmaskBx.dat and bmaskBy.dat), in " << Escape(c.jzUnit) << ".";
        // The truth columns and their explanation appear only with haveTruth, matching the cells
        // the lambda adds.
        if (c.haveTruth)
            page << " The error against " << Escape(c.truthFile)
                 << " is taken over the voxels at least 3 voxels inside both masks: "
                 << "the relative RMS error \u221a(\u03a3(Jz \u2212 true)\u00b2 / "
                 << "\u03a3 true\u00b2) and the largest |Jz \u2212 true|.";
        page << "</p>\n<table class=\"detail\">\n<tr><th>Slice</th><th class=\"n\">voxels</th>"
             << "<th class=\"n\">mean</th><th class=\"n\">RMS</th>"
             << "<th class=\"n\">largest |Jz|</th>";
        if (c.haveTruth)
            page << "<th class=\"n\">compared</th><th class=\"n\">relative RMS error</th>"
                 << "<th class=\"n\">largest error</th>";
        page << "</tr>\n";
        // The slice rows and the all row share this, so they have the same columns. A null truth
        // leaves out the three truth cells, which keeps the columns in line with the header only
        // when truth is non-null exactly while haveTruth holds.
        auto cells = [&](const cdiJzFigures& jz, const cdiTruthFigures* truth) {
            std::string text = "<td class=\"n\">" + Count(jz.voxels) + "</td><td class=\"n\">" +
                               Number(jz.mean) + "</td><td class=\"n\">" + Number(jz.rms) +
                               "</td><td class=\"n\">" + Number(jz.maxAbs) + "</td>";
            if (truth)
                text += "<td class=\"n\">" + Count(truth->voxels) + "</td><td class=\"n\">" +
                        RelativeError(truth->relativeRms) + "</td><td class=\"n\">" +
                        Number(truth->maxAbsError) + "</td>";
            return text;
        };
        // Slices are numbered from 0. A slice gets truth cells only when the truth has an entry at
        // its index.
        for (std::size_t z = 0; z < c.jz.slices.size(); ++z)
            page << "<tr><td>" << z << "</td>"
                 << cells(c.jz.slices[z],
                          c.haveTruth && z < c.truth.slices.size() ? &c.truth.slices[z] : nullptr)
                 << "</tr>\n";
        // The all row takes the bold style, with a rule above it, from the .all class.
        page << "<tr class=\"all\"><td>all</td>"
             << cells(c.jz.all, c.haveTruth ? &c.truth.all : nullptr) << "</tr>\n</table>\n";
    }

    // The record.
    page << "<h2>The run</h2>\n<table class=\"glance\">\n";
    std::string parameterFile = "<code>" + Escape(r.parameterFile.name) + "</code>";
    // Size and hash are shown only when a hash was recorded.
    if (!r.parameterFile.sha256.empty())
        parameterFile += ", " + Count(static_cast<long long>(r.parameterFile.size)) +
                         " bytes, SHA-256 <span class=\"hash\">" + Escape(r.parameterFile.sha256) +
                         "</span>";
    page << Row("Parameter file", parameterFile);
    // Started and Ended rows are always written; When leaves an empty time empty.
    page << Row("Started", Escape(When(r.start)));
    page << Row("Ended", Escape(When(r.end)));
    std::string stages;
    // Stage times follow the order of r.stageSeconds, joined with commas, and the row is skipped
    // when there are none.
    for (const auto& stage : r.stageSeconds)
        stages += (stages.empty() ? "" : ", ") + Escape(StageName(stage.first)) + " " +
                  Seconds(stage.second);
    if (!stages.empty())
        page << Row("Stage times", stages);
    if (!r.threads.empty())
        page << Row("Threads", Escape(r.threads));
    page << Row("Program", "cdi " + Escape(r.version));
    page << "</table>\n";

    page << "<h3>Inputs</h3>\n<table class=\"detail\">\n<tr><th>File</th><th class=\"n\">bytes"
         << "</th><th>SHA-256</th></tr>\n";
    for (const cdiReportFile& input : r.inputs)
        page << "<tr><td><code>" << Escape(input.name) << "</code></td>"
             << (input.missing ? "<td colspan=\"2\">missing when the run ended</td>"
                               : "<td class=\"n\">" + Count(static_cast<long long>(input.size)) +
                                     "</td><td class=\"hash\">" + Escape(input.sha256) + "</td>")
             << "</tr>\n";
    page << "</table>\n";

    // The summary shows the count of outputs, so the comma-joined list can stay folded.
    page << "<details>\n<summary>Files the run wrote (" << r.outputs.size() << ")</summary>\n<p>";
    for (std::size_t k = 0; k < r.outputs.size(); ++k)
        page << (k ? ", " : "") << "<code>" << Escape(r.outputs[k]) << "</code>";
    page << "</p>\n</details>\n";

    page << "<details>\n<summary>Parameters as the run read them (" << r.parameters.size()
         << ")</summary>\n<table class=\"detail\">\n";
    // Parameters are listed in r.parameters' order, names and values escaped inside code elements.
    for (const auto& parameter : r.parameters) {
        page << "<tr><td><code>" << Escape(parameter.first) << "</code></td><td><code>"
             << Escape(parameter.second) << "</code>";
        // Only Tc gets its unit and an explanation beside its value.
        if (parameter.first == "Tc")
            page << " s: the current's duration in both phase cycles together (twice one "
                    "cycle's)";
        page << "</td></tr>\n";
    }
    page << "</table>\n</details>\n";

    // The footer names the version this program was built as (cdiVersion::Full), while the Program
    // row gives the version the record names.
    page << "<footer>Made by cdi " << cdiVersion::Full << " from the run's record "
         << "<code>run.json</code> and the files in its folder.</footer>\n</body>\n</html>\n";
    return page.str();
}
