// Options, Overlay: which loaded pane is drawn over which, its opacity and
// the threshold below which it is transparent.
#pragma once

#include <vector>

#include <wx/dialog.h>

#include "cdiOverlay.h"

class wxChoice;
class wxSlider;
class wxTextCtrl;

class cdivOverlayDialog : public wxDialog {
  public:
    // captions: what each pane shows (empty for an empty pane, which is not
    // offered); current: the overlay drawn now, if any.
    cdivOverlayDialog(wxWindow* parent, const std::vector<wxString>& captions,
                      const cdiOverlayChoice& current);

    // The overlay the controls describe; false with a one-line reason when the
    // threshold is no number of 0 or more or both choices name one pane.
    bool Choice(cdiOverlayChoice& choice, wxString& error) const;

    wxChoice* basePane = nullptr;
    wxChoice* overlayPane = nullptr;
    wxSlider* opacity = nullptr; // percent
    wxTextCtrl* threshold = nullptr;

  private:
    // The pane number of each entry of the two choices.
    std::vector<int> panes;
};
