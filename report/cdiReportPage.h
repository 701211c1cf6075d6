// A run's report as one self-contained HTML page: pictures embedded, no script, nothing fetched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cdiReportContent.h"

class cdiReportPage {
  public:
    // The page: the run at a glance, the pictures, then the tables and the
    // record in detail.
    static std::string Html(const cdiReportContent& content);

    // Text with &, <, >, " and ' written as HTML entities.
    static std::string Escape(const std::string& text);
    // Bytes in base64 (RFC 4648, with padding), for data: URLs.
    static std::string Base64(const std::vector<std::uint8_t>& bytes);
    // A number as the page writes it: four significant digits, a true minus
    // sign, and a power of ten as a superscript for very large or small values
    // ("1.234×10<sup>−9</sup>"). HTML, not plain text.
    static std::string Number(double value);
    // A count with narrow no-break spaces between groups of three digits: "431 456".
    static std::string Count(long long value);
};
