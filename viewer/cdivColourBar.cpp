// A pane's slim colour bar with the numbers at its ends.
#include "cdivColourBar.h"

#include <algorithm>
#include <cmath>

#include <wx/dcbuffer.h>
#include <wx/settings.h>

namespace {

constexpr int TextGap = 3;

wxString Number(double value)
{
    return wxString::Format("%.3g", value);
}

} // namespace

cdivColourBar::cdivColourBar(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, wxID_ANY, pos, size)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetFont(GetFont().Smaller());
    Bind(wxEVT_PAINT, &cdivColourBar::OnPaint, this);
    Hide();
}

void cdivColourBar::ShowRange(bool shown, const cdiPaneView& view, double lo, double hi)
{
    if (!shown) {
        Hide();
        return;
    }
    barView = view;
    barView.zoomFactor = 1;
    barView.slice = 0;
    barView.fixedRange = true;
    barView.rangeLo = lo;
    barView.rangeHi = hi;
    // The zero-level mapping is symmetric about 0: its ends are -M and M.
    const double magnitude = std::max(std::fabs(lo), std::fabs(hi));
    low = view.mapping == cdiPaneMapping::ZeroLevel ? -magnitude : lo;
    high = view.mapping == cdiPaneMapping::ZeroLevel ? magnitude : hi;
    lowText = Number(low);
    highText = Number(high);
    Show();
    Refresh(false);
}

void cdivColourBar::OnPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    dc.SetFont(GetFont());
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    const wxSize lowSize = dc.GetTextExtent(lowText);
    const wxSize highSize = dc.GetTextExtent(highText);
    dc.DrawText(lowText, 0, (size.y - lowSize.y) / 2);
    dc.DrawText(highText, size.x - highSize.x, (size.y - highSize.y) / 2);
    const int left = lowSize.x + TextGap;
    const int width = size.x - highSize.x - TextGap - left;
    if (width < 2)
        return;

    // The bar's colours come from the pane's own mapping, applied to a ramp of
    // values from the low end to the high end.
    cdiScalarDataset ramp(width, 1, 1);
    for (int i = 0; i < width; ++i)
        ramp.SetValue(i, 0, 0, low + (high - low) * i / (width - 1));
    barView.zoomCenterX = width / 2;
    barView.zoomCenterY = 0;
    const cdiPaneImage colours = cdiPaneImage::Render(ramp, barView);
    const int barHeight = std::max(size.y - 6, 4);
    const int top = (size.y - barHeight) / 2;
    wxImage bar(width, barHeight, false);
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    for (int i = 0; i < width; ++i)
        for (int j = 0; j < barHeight; ++j) {
            if (colours.IsBackground(i, 0))
                bar.SetRGB(i, j, face.Red(), face.Green(), face.Blue());
            else
                bar.SetRGB(i, j, colours.Red(i, 0), colours.Green(i, 0), colours.Blue(i, 0));
        }
    dc.DrawBitmap(wxBitmap(bar), left, top);
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(left - 1, top - 1, width + 2, barHeight + 2);
    // Zero, where it lies inside the range.
    if (low < 0.0 && high > 0.0) {
        const int zero = left + static_cast<int>(std::lround(-low / (high - low) * (width - 1)));
        dc.DrawLine(zero, 0, zero, top);
        dc.DrawLine(zero, top + barHeight, zero, size.y);
    }
}
