// The viewer's in-plane arrows: Jx and Jy of two panes drawn over each pane that shows |J|.
#include <string>
#include <vector>

#include <wx/menu.h>

#include "cdiFont.h"
#include "cdiQuiver.h"
#include "cdiViewerFrame.h"
#include "cdivGlobals.h"
#include "cdivMainPanel.h"

void cdiViewerFrame::AddArrowsOption(wxMenu* menu)
{
    // The item's toggle goes through OnViewOption, which saves the settings, updates the top
    // panel's list of options and repaints.
    menu->AppendCheckItem(ID_CURRENT_ARROWS, "In-plane &arrows on |J|",
                          "Draw the current (Jx, Jy) of the panes showing Jx and Jy as arrows "
                          "over the panes showing Jmag");
    // Kept between sessions like the other options.
    Bind(wxEVT_MENU, &cdiViewerFrame::OnViewOption, this, ID_CURRENT_ARROWS);
}

bool cdiViewerFrame::ArrowsShown() const
{
    // False while the menu bar is missing or does not hold the item yet, so drawing before the
    // menus exist shows no arrows.
    const wxMenuBar* bar = GetMenuBar();
    return bar && bar->FindItem(ID_CURRENT_ARROWS) && bar->IsChecked(ID_CURRENT_ARROWS);
}

void cdiViewerFrame::DrawArrows(cdiImageArea& area) const
{
    if (!ArrowsShown())
        return;
    // One name for each of the six panes, with an empty name for an empty pane, so that PanesOf
    // can tell the panes apart by their position.
    std::vector<std::string> files;
    for (int k = 1; k <= 6; ++k)
        files.push_back(mainPanel->IsPaneLoaded(k) ? std::string(mainPanel->PaneFile(k).utf8_str())
                                                   : std::string());
    const cdiQuiver::Panes panes = cdiQuiver::PanesOf(files);
    // A pane number of 0 means that no pane shows that component, so without both Jx and Jy there
    // is nothing to draw.
    if (panes.jx == 0 || panes.jy == 0)
        return;
    // The font is static: it is loaded at the first draw that needs it, and a failed load is tried
    // again at the next draw.
    static cdiFont font;
    std::string error;
    if (!font.IsLoaded())
        font.LoadStandard(error); // without it the arrows go without their legend
    const wxSize size = mainPanel->PaneSize();
    for (int k : panes.magnitude) {
        const cdiQuiverField field{&Volume(panes.jx), &Volume(panes.jy), nullptr, nullptr};
        // A pane is skipped when the Jx and Jy volumes do not fit its volume, or when the slice
        // shown lies outside it.
        const cdiPaneView view = PaneView(k);
        if (!cdiQuiver::Check(field, Volume(k), error) || view.slice < 0 ||
            view.slice >= Volume(k).GetNz())
            continue;
        const wxPoint origin = mainPanel->DrawingOrigin(k);
        cdiQuiver::DrawOnPane(area, origin.x, origin.y,
                              cdiPaneImage::Geometry(Volume(k), view, size.x, size.y), field,
                              view.slice, &font, std::string(Unit(k).utf8_str()));
    }
}
