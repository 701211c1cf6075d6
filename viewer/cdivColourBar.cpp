// A pane's slim colour bar with the numbers at its ends.
#include "cdivColourBar.h"

#include <algorithm>
#include <cmath>

#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

namespace {

// The pixels between each number and the colours.
constexpr int TextGap = 3;
// Fewer pixels than this show no colours worth reading between the two numbers.
constexpr int MinColourWidth = 8;
// Colours enough to read a bar by, when the width is given out.
constexpr int NeededColourWidth = 30;

// Three significant digits: 831000 gives "8.31e+05" and 109 gives "109".
wxString Number(double value)
{
    return wxString::Format("%.3g", value);
}

} // namespace

cdivColourBar::cdivColourBar(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, wxID_ANY, pos, size)
{
    // The background style is paint because OnPaint clears and fills every pixel itself. The bar
    // stays hidden until ShowRange shows it.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetFont(GetFont().Smaller());
    Bind(wxEVT_PAINT, &cdivColourBar::OnPaint, this);
    Hide();
}

// The view and the range are kept for Draw. The end texts come from ColourBarEnds rather than from
// lo and hi directly. The unit follows the high number after a space.
void cdivColourBar::ShowRange(bool shown, const cdiPaneView& view, double lo, double hi,
                              const wxString& unit)
{
    if (!shown) {
        Hide();
        return;
    }
    barView = view;
    rangeLo = lo;
    rangeHi = hi;
    double low = 0.0;
    double high = 0.0;
    cdiPaneImage::ColourBarEnds(view, lo, hi, low, high);
    lowText = Number(low);
    highText = Number(high);
    if (!unit.empty())
        highText << " " << unit;
    Show();
    Refresh(false);
}

// The colours run from just after the low text plus its gap to just before the high text plus its
// gap. The height is the rect's height minus 6, at least 4, and centred. For a width of 200 with
// texts 20 and 40 wide, left is x + 23 and width is 200 - 40 - 3 - 23 = 134. In a narrow rect the
// width can fall to zero or below.
wxRect cdivColourBar::ColourRectIn(wxDC& dc, const wxRect& rect) const
{
    const wxSize lowSize = dc.GetTextExtent(lowText);
    const wxSize highSize = dc.GetTextExtent(highText);
    const int left = rect.x + lowSize.x + TextGap;
    const int width = rect.width - highSize.x - TextGap - (left - rect.x);
    const int height = std::max(rect.height - 6, 4);
    return wxRect(left, rect.y + (rect.height - height) / 2, width, height);
}

wxString cdivColourBar::TextWithoutBar(wxDC& dc, int width) const
{
    dc.SetFont(GetFont());
    // Only the width matters here, so a 1-pixel-high rect is enough. Empty means at least
    // MinColourWidth pixels of colours fit.
    if (ColourRectIn(dc, wxRect(0, 0, width, 1)).width >= MinColourWidth)
        return wxString();
    const wxString line = lowText + wxString::FromUTF8(" \u2026 ") + highText;
    return wxControl::Ellipsize(line, dc, wxELLIPSIZE_END, width);
}

int cdivColourBar::NeededWidth() const
{
    wxClientDC dc(const_cast<cdivColourBar*>(this));
    dc.SetFont(GetFont());
    // For texts 20 and 40 wide this gives 20 + 40 + 6 + 30 = 96.
    return dc.GetTextExtent(lowText).x + dc.GetTextExtent(highText).x + 2 * TextGap +
           NeededColourWidth;
}

bool cdivColourBar::TextWhole() const
{
    wxClientDC dc(const_cast<cdivColourBar*>(this));
    const int width = GetClientSize().x;
    const wxString line = TextWithoutBar(dc, width);
    if (line.empty())
        return true;
    // A line that differs from the unshortened one was cut by Ellipsize, so the texts are not
    // whole.
    return line == lowText + wxString::FromUTF8(" \u2026 ") + highText &&
           dc.GetTextExtent(line).x <= width;
}

wxRect cdivColourBar::ColourRect() const
{
    wxClientDC dc(const_cast<cdivColourBar*>(this));
    dc.SetFont(GetFont());
    return ColourRectIn(dc, wxRect(GetClientSize()));
}

void cdivColourBar::OnPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    Draw(dc, wxRect(GetClientSize()));
}

// This is also used with a snapshot's memory DC and a rect other than the client area, so it reads
// only the stored texts, view and range.
void cdivColourBar::Draw(wxDC& dc, const wxRect& rect) const
{
    dc.SetFont(GetFont());
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    // On a small pane the two numbers would run into each other: one line instead.
    const wxString line = TextWithoutBar(dc, rect.width);
    if (!line.empty()) {
        dc.DrawText(line, rect.x, rect.y + (rect.height - dc.GetTextExtent(line).y) / 2);
        return;
    }
    const wxSize lowSize = dc.GetTextExtent(lowText);
    const wxSize highSize = dc.GetTextExtent(highText);
    dc.DrawText(lowText, rect.x, rect.y + (rect.height - lowSize.y) / 2);
    // GetRight() + 1 is one past the last column, so the high text ends at the rect's right edge.
    dc.DrawText(highText, rect.GetRight() + 1 - highSize.x,
                rect.y + (rect.height - highSize.y) / 2);
    const wxRect bar = ColourRectIn(dc, rect);

    // The bar's colours come from the pane's own mapping, applied to a ramp of
    // values from the low end to the high end.
    const cdiPaneImage colours = cdiPaneImage::ColourBar(barView, rangeLo, rangeHi, bar.width);
    // ColourBar gives a one-row image with one colour per column. Each column is repeated down the
    // bar's height, and background columns take the button face.
    wxImage image(bar.width, bar.height, false);
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    for (int i = 0; i < bar.width; ++i)
        for (int j = 0; j < bar.height; ++j) {
            if (colours.IsBackground(i, 0))
                image.SetRGB(i, j, face.Red(), face.Green(), face.Blue());
            else
                image.SetRGB(i, j, colours.Red(i, 0), colours.Green(i, 0), colours.Blue(i, 0));
        }
    dc.DrawBitmap(wxBitmap(image), bar.x, bar.y);
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    // A one-pixel frame just outside the colours.
    dc.DrawRectangle(bar.x - 1, bar.y - 1, bar.width + 2, bar.height + 2);
    // Zero, where it lies inside the range.
    double low = 0.0;
    double high = 0.0;
    cdiPaneImage::ColourBarEnds(barView, rangeLo, rangeHi, low, high);
    if (low < 0.0 && high > 0.0) {
        // The zero tick is placed in proportion. For low -10, high 30 and a width of 101, 10 / 40
        // * 100 = 25, so it lands at bar.x + 25. The two strokes above and below leave the colours
        // uncovered.
        const int zero =
            bar.x + static_cast<int>(std::lround(-low / (high - low) * (bar.width - 1)));
        dc.DrawLine(zero, rect.y, zero, bar.y);
        dc.DrawLine(zero, bar.GetBottom() + 1, zero, rect.GetBottom() + 1);
    }
}
