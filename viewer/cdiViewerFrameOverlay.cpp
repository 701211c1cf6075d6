// The viewer window's overlay: one pane's volume drawn over another's, with
// the choice made in cdivOverlayDialog and the pixels from cdiOverlay.
#include <vector>

#include <wx/filename.h>
#include <wx/settings.h>

#include "cdiModal.h"
#include "cdiOverlay.h"
#include "cdiViewerFrame.h"
#include "cdivMainPanel.h"
#include "cdivOverlayDialog.h"
#include "cdivTopPanel.h"

// Pane numbers run from 1 to 6, and the arrays are indexed from 0. A number outside that range, or
// a pane without an affine, gets a default-constructed space: PaneSpace(7) and PaneSpace(0) both
// return cdiPaneSpace().
cdiPaneSpace cdiViewerFrame::PaneSpace(int k) const
{
    return k >= 1 && k <= 6 && paneHasAffine[k - 1] ? cdiPaneSpace::FromAffine(paneAffine[k - 1])
                                                    : cdiPaneSpace();
}

void cdiViewerFrame::OnOverlay(wxCommandEvent&)
{
    // One caption for each pane, at index k - 1. An unloaded pane keeps an empty caption.
    std::vector<wxString> captions(6);
    for (int k = 1; k <= 6; ++k)
        if (mainPanel->IsPaneLoaded(k))
            captions[static_cast<std::size_t>(k - 1)] =
                wxFileName(mainPanel->PaneFile(k)).GetFullName();
    // The dialog starts from the overlay now in force.
    cdivOverlayDialog dialog(this, captions, overlay);
    const int answer = cdiShowModal(dialog);
    // wxID_NO clears the overlay by setting a default-constructed choice. Any answer other than
    // wxID_OK leaves the overlay as it was.
    if (answer == wxID_NO) {
        SetOverlay(cdiOverlayChoice());
        return;
    }
    if (answer != wxID_OK)
        return;
    cdiOverlayChoice choice;
    wxString error;
    // When the dialog's entries do not make a choice, the error is shown and the overlay is left
    // unchanged.
    if (!dialog.Choice(choice, error)) {
        ShowError(error);
        return;
    }
    SetOverlay(choice);
}

void cdiViewerFrame::SetOverlay(const cdiOverlayChoice& choice)
{
    // An inactive choice is stored as the default choice, so the stored overlay is either active
    // or default.
    overlay = choice.Active() ? choice : cdiOverlayChoice();
    // Kept for the next viewer, as the options are.
    SaveSettings();
    topPanel->ShowKeptOptions(KeptOptions());
    RequestRepaint();
}

// When the overlay is active and both panes are loaded, this renders the base pane's own pixels at
// pane size with its view. cdiOverlay::Draw then blends the other pane's volume, at that pane's
// view and space, over those pixels. The result is placed at the base pane's drawing origin.
// Otherwise the area is left untouched.
void cdiViewerFrame::PlaceOverlay(cdiImageArea& area) const
{
    const int base = overlay.basePane;
    const int over = overlay.overlayPane;
    if (!overlay.Active() || !mainPanel->IsPaneLoaded(base) || !mainPanel->IsPaneLoaded(over))
        return;
    const wxSize size = mainPanel->PaneSize();
    const wxPoint origin = mainPanel->DrawingOrigin(base);
    const cdiPaneView view = PaneView(base);
    const cdiPaneImage pixels = cdiPaneImage::Render(Volume(base), view, size.x, size.y);
    // This tells Draw where the base pixels lie: their geometry, the shown slice and the base
    // pane's space.
    const cdiOverlayBase where{cdiPaneImage::Geometry(Volume(base), view, size.x, size.y),
                               view.slice, PaneSpace(base)};
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    area.Place(cdiOverlay::Draw(pixels, where, Volume(base), Volume(over), PaneView(over),
                                PaneSpace(over), overlay.options,
                                {face.Red(), face.Green(), face.Blue()}),
               origin.x, origin.y);
}

// The overlay bar shows the range of the drawn-over volume beside the base pane. It is hidden when
// the overlay is inactive, when either pane is unloaded, or when Range finds no range.
void cdiViewerFrame::UpdateOverlayBar()
{
    const int base = overlay.basePane;
    const int over = overlay.overlayPane;
    double lo = 0.0;
    double hi = 0.0;
    // With no overlay the view stays default, so PaneView is not asked for the pane of an inactive
    // choice.
    const cdiPaneView view = overlay.Active() ? PaneView(over) : cdiPaneView();
    if (!overlay.Active() || !mainPanel->IsPaneLoaded(base) || !mainPanel->IsPaneLoaded(over) ||
        !cdiPaneImage::Range(Volume(over), view, lo, hi)) {
        // A pane number of 0 makes ShowOverlayBar hide the bar.
        mainPanel->ShowOverlayBar(0, 0, view, 0.0, 0.0);
        return;
    }
    mainPanel->ShowOverlayBar(base, over, view, lo, hi, Unit(over));
}
