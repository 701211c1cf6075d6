// The report's HTML: escaping, embedded pictures, numbers, and what the page says of a run.
#include "cdiReportPage.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Each search restarts one character past the last hit, so overlapping matches count: "aa" occurs
// twice in "aaa". An empty part counts text.size() + 1.
std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

cdiReportFigure Figure(const char* name, bool paired)
{
    cdiReportFigure figure;
    figure.name = name;
    figure.heading = std::string("Heading of ") + name;
    figure.caption = "a < b";
    // These four bytes encode to the "iVBORw==" the pictures test looks for. The caption carries a
    // '<' that must be escaped.
    figure.png = {0x89, 'P', 'N', 'G'};
    figure.width = 10;
    figure.height = 5;
    figure.paired = paired;
    return figure;
}

} // namespace

TEST(cdiReportPage, EscapesEveryCharacterThatMeansSomethingInHtml)
{
    // Five characters are replaced, and UTF-8 text such as the superscript two passes through
    // unchanged.
    EXPECT_EQ(cdiReportPage::Escape("plain text"), "plain text");
    EXPECT_EQ(cdiReportPage::Escape("<script>alert('x & \"y\"')</script>"),
              "&lt;script&gt;alert(&#39;x &amp; &quot;y&quot;&#39;)&lt;/script&gt;");
    EXPECT_EQ(cdiReportPage::Escape("A/m\u00b2"), "A/m\u00b2");
}

TEST(cdiReportPage, Base64OfTheStandardsTestVectors)
{
    const struct {
        const char* bytes;
        const char* base64;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        const std::string text = c.bytes;
        EXPECT_EQ(cdiReportPage::Base64(std::vector<std::uint8_t>(text.begin(), text.end())),
                  c.base64)
            << c.bytes;
    }
    // Covers high bytes, an embedded zero byte and the '/' character.
    EXPECT_EQ(cdiReportPage::Base64({0xff, 0xfe, 0x00}), "//4A");
}

TEST(cdiReportPage, NumbersAndCounts)
{
    const struct {
        double value;
        const char* text;
    } numbers[] = {
        {0.0, "0"},
        {143.04230518971224, "143"},
        {68.4812, "68.48"},
        {-2.5, "\u22122.5"},
        {0.001234, "0.001234"},
        {9999.4, "9999"},
        {12346.0, "1.235\u00d710<sup>4</sup>"},
        {807306.95, "8.073\u00d710<sup>5</sup>"},
        {-2.818e-6, "\u22122.818\u00d710<sup>\u22126</sup>"},
        {9.9996e5, "1.000\u00d710<sup>6</sup>"},
        {std::numeric_limits<double>::infinity(), "\u221e"},
        {std::nan(""), "NaN"},
    };
    for (const auto& c : numbers)
        EXPECT_EQ(cdiReportPage::Number(c.value), c.text) << c.value;
    const struct {
        long long value;
        const char* text;
    } counts[] = {{0, "0"},
                  {999, "999"},
                  {1000, "1\u202f000"},
                  {431456, "431\u202f456"},
                  {1234567, "1\u202f234\u202f567"},
                  {-1234, "\u22121\u202f234"}};
    for (const auto& c : counts)
        EXPECT_EQ(cdiReportPage::Count(c.value), c.text) << c.value;
}

TEST(cdiReportPage, AStoppedRunLeadsWithItsErrors)
{
    cdiReportContent content;
    content.parameterName = "run<1>.cdi";
    content.record.status = "stopped";
    content.record.errors = {"The raw file 'b.raw' of the By dataset is missing or short.",
                             "<b>bold</b>"};
    content.notes = {"Not shown, since this run did not write them: Jz.dat."};
    const std::string page = cdiReportPage::Html(content);
    const std::size_t stopped = page.find("class=\"status stopped\"");
    ASSERT_NE(stopped, std::string::npos);
    // The status must come before the first table.
    EXPECT_LT(stopped, page.find("<table"));
    EXPECT_NE(page.find("<li>ERROR: The raw file &#39;b.raw&#39; of the By dataset is missing "
                        "or short.</li>"),
              std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;bold&lt;/b&gt;"), std::string::npos);
    // The page holds no literal <b> anywhere, so the one in the error text must have been escaped.
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    // The parameter name is escaped in the title as well.
    EXPECT_NE(page.find("<title>CDI run run&lt;1&gt;.cdi</title>"), std::string::npos);
    EXPECT_NE(page.find("did not write them: Jz.dat."), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("Completed"), std::string::npos);
}

TEST(cdiReportPage, PicturesAreEmbeddedAndPairsShareARow)
{
    cdiReportContent content;
    content.parameterName = "a.cdi";
    content.folder = "/data/study/session-04";
    content.record.status = "completed";
    // One unpaired figure comes first, then three paired ones.
    content.figures = {Figure("jz", false), Figure("magBx", true), Figure("magBy", true),
                       Figure("fieldBx", true)};
    const std::string page = cdiReportPage::Html(content);
    EXPECT_NE(page.find("class=\"status completed\""), std::string::npos);
    EXPECT_EQ(Occurrences(page, "<img "), 4u);
    EXPECT_EQ(Occurrences(page, "src=\"data:image/png;base64,iVBORw==\""), 4u);
    // Four src attributes, all data URIs, so the page fetches nothing else.
    EXPECT_EQ(Occurrences(page, "src="), 4u); // nothing else is fetched
    for (const char* outside : {"http:", "https:", "<script", "<link", "url("})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    // Jz stands alone; the three others share one row that wraps.
    EXPECT_EQ(Occurrences(page, "<div class=\"pair\">"), 1u);
    const std::size_t pair = page.find("<div class=\"pair\">");
    EXPECT_LT(page.find("id=\"jz\""), pair);
    EXPECT_GT(page.find("id=\"magBx\""), pair);
    // fieldBx comes before the first </div> after the pair opens, so all three paired figures sit
    // in one row.
    EXPECT_LT(page.find("id=\"fieldBx\""), page.find("</div>", pair));
    EXPECT_NE(page.find("<figcaption>a &lt; b</figcaption>"), std::string::npos);
    EXPECT_NE(page.find("width=\"10\" height=\"5\""), std::string::npos);
    // The folder by its name: the page travels with it.
    EXPECT_NE(page.find("folder <code>session-04</code>"), std::string::npos);
    // Only the last folder component appears; the parent path never does.
    EXPECT_EQ(page.find("/data/study"), std::string::npos);
}

TEST(cdiReportPage, ReducedPicturesAreToldOnlyOfThePicturesShown)
{
    struct Case {
        const char* what;
        std::vector<const char*> figures;
        int jzReduction, reduction;
        // An empty string means the page must carry no reduction line.
        const char* says; // empty: no such line
    };
    const Case cases[] = {
        {"Jz and magnitudes",
         {"jz", "magBx"},
         2,
         4,
         "<p>Jz shows every 2nd voxel across and down, the other pictures every 4th voxel "
         "across and down, without blending.</p>"},
        {"a stopped run without Jz",
         {"magBx", "magBy"},
         2,
         4,
         "<p>The pictures show every 4th voxel across and down, without blending.</p>"},
        {"a stopped run without Jz, magnitudes whole", {"magBx"}, 2, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cdiReportContent content;
        content.record.status = "stopped";
        for (const char* name : c.figures)
            content.figures.push_back(Figure(name, false));
        content.jzReduction = c.jzReduction;
        content.reduction = c.reduction;
        const std::string page = cdiReportPage::Html(content);
        // Testing the first character skips the search when the expected line is empty.
        if (*c.says) {
            EXPECT_NE(page.find(c.says), std::string::npos) << page;
        }
        // "Jz shows" must appear exactly when the expected line contains it.
        EXPECT_EQ(page.find("Jz shows") != std::string::npos,
                  std::string(c.says).find("Jz shows") != std::string::npos);
        // The reduction is told in at most one line.
        EXPECT_EQ(Occurrences(page, "without blending"), *c.says ? 1u : 0u);
    }
}

TEST(cdiReportPage, EchoesShowTheFieldWithItsDeviationAndTheirWeights)
{
    cdiReportContent content;
    content.parameterName = "echoes.cdi";
    content.record.haveNoise = true;
    // A noise record with no echo entry must produce no echo table.
    content.record.noise.images.push_back({"Bx", 1, 18.5, 4.3e5, 1540});
    std::string page = cdiReportPage::Html(content);
    EXPECT_EQ(page.find("echoes combined"), std::string::npos) << "one echo: no echo table";

    cdiNoiseSummary::Echoes echoes;
    echoes.dataset = "Bx";
    // 0.02 is printed as 20 in the table, a factor of 1000. The medians 356e-9 and 2.5e-9 are
    // printed in nT.
    echoes.currentTimes = {0.01, 0.02};
    echoes.meanWeights = {0.25, 0.75};
    echoes.fieldMedian = 356e-9;
    echoes.sigmaMedian = 2.5e-9;
    content.record.noise.echoes.push_back(echoes);
    page = cdiReportPage::Html(content);
    EXPECT_NE(page.find("Bx: 2 echoes combined by inverse-variance weights; field change"),
              std::string::npos);
    // The sigma file name is built from the dataset name Bx.
    EXPECT_NE(page.find(" 356 nT, standard deviation (median) 2.5 nT (sigma_fieldBx.dat)"),
              std::string::npos);
    // The row gives the echo number, then the time and the weight of the second echo.
    EXPECT_NE(page.find("<tr><td>2</td><td class=\"n\">20</td><td class=\"n\">0.75</td></tr>"),
              std::string::npos);
}
