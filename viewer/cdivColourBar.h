// A pane's slim colour bar: the mapping's colours from the lowest to the
// highest value of its range, the two numbers at its ends, zero marked.
#pragma once

#include <wx/window.h>

#include "cdiPaneImage.h"

class wxDC;

class cdivColourBar : public wxWindow {
  public:
    cdivColourBar(wxWindow* parent, const wxPoint& pos, const wxSize& size);

    // Shows the colours of the view's mapping and clip level over [lo, hi],
    // the unit after the high end; hides the bar when shown is false.
    void ShowRange(bool shown, const cdiPaneView& view, double lo, double hi,
                   const wxString& unit = wxString());

    // The texts at the two ends, as shown.
    wxString LowText() const { return lowText; }
    wxString HighText() const { return highText; }
    // The width that shows both texts whole with some colours between them.
    int NeededWidth() const;
    // Whether the texts show whole at the bar's width (with or without colours).
    bool TextWhole() const;
    // Where the colours lie in the bar's client area.
    wxRect ColourRect() const;

    // Draws the bar into rect of dc, as its paint does (for Save image too).
    void Draw(wxDC& dc, const wxRect& rect) const;
    // The one line drawn instead when width leaves no room for the colours between
    // the two numbers ("0 … 8.31e+05 a.u.", cut at its end to fit); empty when
    // there is room.
    wxString TextWithoutBar(wxDC& dc, int width) const;

  private:
    void OnPaint(wxPaintEvent& event);
    wxRect ColourRectIn(wxDC& dc, const wxRect& rect) const;

    cdiPaneView barView;
    double rangeLo = 0.0;
    double rangeHi = 0.0;
    wxString lowText;
    wxString highText;
};
