// Options, Overlay: the two panes, the opacity and the threshold.
#include "cdivOverlayDialog.h"

#include <cmath>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// Opacity is held as a whole percent on the slider, 0 to this value, and Choice divides by it to
// get back a fraction from 0 to 1.
constexpr int PercentPerUnit = 100;

} // namespace

cdivOverlayDialog::cdivOverlayDialog(wxWindow* parent, const std::vector<wxString>& captions,
                                     const cdiOverlayChoice& current)
    : wxDialog(parent, wxID_ANY, "Overlay")
{
    wxArrayString names;
    // Only panes with a non-empty caption get an entry, and panes maps each entry's index to its
    // 1-based pane number: captions {"a", "", "c"} give panes {1, 3} and the entries "Pane 1: a"
    // and "Pane 3: c".
    for (std::size_t k = 0; k < captions.size(); ++k)
        if (!captions[k].empty()) {
            panes.push_back(static_cast<int>(k) + 1);
            names.Add(wxString::Format("Pane %d: ", static_cast<int>(k) + 1) + captions[k]);
        }
    basePane = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, names);
    overlayPane = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, names);
    // By default the second loaded pane over the first: a run's magnitude is
    // usually opened before its Jz.
    int base = names.empty() ? wxNOT_FOUND : 0;
    // With one loaded pane both choices start on the same entry, which Choice rejects; with none,
    // both are wxNOT_FOUND.
    int over = names.size() > 1 ? 1 : base;
    // An active overlay replaces the defaults only for a pane that still has an entry; a pane that
    // is no longer loaded leaves that choice at its default.
    for (std::size_t k = 0; k < panes.size(); ++k) {
        if (current.Active() && panes[k] == current.basePane)
            base = static_cast<int>(k);
        if (current.Active() && panes[k] == current.overlayPane)
            over = static_cast<int>(k);
    }
    basePane->SetSelection(base);
    overlayPane->SetSelection(over);
    // Without an active overlay the controls start from the default options.
    const cdiOverlayOptions options = current.Active() ? current.options : cdiOverlayOptions();
    // The fraction is rounded to a whole percent, e.g. 0.456 starts the slider at 46.
    opacity = new wxSlider(this, wxID_ANY, static_cast<int>(std::lround(options.opacity * 100)), 0,
                           PercentPerUnit, wxDefaultPosition, wxSize(200, -1),
                           wxSL_HORIZONTAL | wxSL_LABELS);
    // FromCDouble writes the number in the C locale, the form ToCDouble in Choice reads back.
    threshold = new wxTextCtrl(this, wxID_ANY, wxString::FromCDouble(options.threshold));
    basePane->SetToolTip("The pane the overlay is drawn over, e.g. a magnitude");
    overlayPane->SetToolTip("The volume drawn over it, in its own pane's colours, e.g. Jz");
    opacity->SetToolTip("Percent of the overlay's colour in the pixels it covers");
    threshold->SetToolTip("Overlay values whose magnitude is below this, in the overlay's units, "
                          "are not drawn: the pane shows through");

    auto* grid = new wxFlexGridSizer(2, wxSize(8, 6));
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, "Draw"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(overlayPane, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "over"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(basePane, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "Opacity (%)"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(opacity, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "Transparent below |v| ="), 0,
              wxALIGN_CENTER_VERTICAL);
    grid->Add(threshold, 1, wxEXPAND);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // No overlay ends the dialog with wxID_NO, so the caller can tell removing the overlay apart
    // from OK and Cancel.
    auto* none = new wxButton(this, wxID_NO, "No overlay");
    none->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_NO); });
    buttons->Add(none, 0, wxRIGHT, 8);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_CANCEL), 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, wxID_OK), 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 1, wxEXPAND | wxALL, 10);
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(sizer);
}

bool cdivOverlayDialog::Choice(cdiOverlayChoice& choice, wxString& error) const
{
    const int base = basePane->GetSelection();
    const int over = overlayPane->GetSelection();
    // This also catches fewer than two loaded panes, where the choices are empty or default to the
    // same entry.
    if (base == wxNOT_FOUND || over == wxNOT_FOUND || base == over) {
        error = "An overlay needs two loaded panes: one drawn over the other.";
        return false;
    }
    double value = 0.0;
    // Surrounding spaces are ignored; NaN, infinities and negative numbers are refused, while 0 is
    // accepted.
    const wxString text = threshold->GetValue().Strip(wxString::both);
    if (!text.ToCDouble(&value) || !std::isfinite(value) || value < 0.0) {
        error = "The threshold must be a number of 0 or more, not '" + text + "'.";
        return false;
    }
    // The choice is written only once every check has passed; on failure it is left as it was.
    choice.basePane = panes[static_cast<std::size_t>(base)];
    choice.overlayPane = panes[static_cast<std::size_t>(over)];
    // e.g. a slider at 46 gives an opacity of 0.46.
    choice.options.opacity = opacity->GetValue() / static_cast<double>(PercentPerUnit);
    choice.options.threshold = value;
    return true;
}
