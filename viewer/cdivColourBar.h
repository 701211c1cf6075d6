// A pane's slim colour bar: the mapping's colours from the lowest to the
// highest value of its range, the two numbers at its ends, zero marked.
#pragma once

#include <wx/window.h>

#include "cdiPaneImage.h"

class cdivColourBar : public wxWindow {
  public:
    cdivColourBar(wxWindow* parent, const wxPoint& pos, const wxSize& size);

    // Shows the colours of the view's mapping and clip level over [lo, hi];
    // hides the bar when shown is false.
    void ShowRange(bool shown, const cdiPaneView& view, double lo, double hi);

    // The texts at the two ends, as shown.
    wxString LowText() const { return lowText; }
    wxString HighText() const { return highText; }

  private:
    void OnPaint(wxPaintEvent& event);

    cdiPaneView barView;
    double low = 0.0;
    double high = 0.0;
    wxString lowText;
    wxString highText;
};
