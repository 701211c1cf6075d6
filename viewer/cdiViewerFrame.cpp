// The image data viewer window: menus, layout, loading volume files into panes,
// and the composition of the panes' pixels for the main panel's paint.
#include "cdiViewerFrame.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/dnd.h>
#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filehistory.h>
#include <wx/filename.h>
#include <wx/gdicmn.h>
#include <wx/icon.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/sstream.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>
#include <wx/utils.h>
#include <wx/wfstream.h>

#include "cdiDisplayRange.h"
#include "cdiLineProfile.h"
#include "cdiModal.h"
#include "cdiPaneLayout.h"
#include "cdiPaneOverlay.h"
#include "cdiPaneSpace.h"
#include "cdiPngWriter.h"
#include "cdiProfilePlot.h"
#include "cdiRegionStats.h"
#include "cdiRunSizes.h"
#include "cdiSettingsFile.h"
#include "cdiValueUnit.h"
#include "cdiVersion.h"
#include "cdiVolumeLoad.h"
#include "cdiVoxelReadout.h"
#include "cdiWindowIcon.h"
#include "cdivGlobals.h"
#include "cdivMainPanel.h"
#include "cdivTopPanel.h"

namespace {

// Files dropped on the viewer load into the next panes, as File, Open would.
class FileDrop : public wxFileDropTarget {
  public:
    // The drop target holds a plain pointer to the frame whose windows it is set on.
    explicit FileDrop(cdiViewerFrame* viewer) : frame(viewer) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& paths) override
    {
        // After the drop has ended: a load may show an error box.
        frame->CallAfter([frame = frame, paths] { frame->LoadFiles(paths); });
        // The drop is always accepted; whether each file loads is reported later by LoadFile.
        return true;
    }

  private:
    cdiViewerFrame* frame;
};

} // namespace

// Builds the menus, the status bar, the hooks through which the two panels reach the frame, the
// panels and the bindings. Only then are the settings loaded, because LoadSettings checks menu
// items and writes to the top panel and the file history, which must exist by then.
cdiViewerFrame::cdiViewerFrame(const wxString& title, const wxPoint& pos, const wxSize& size,
                               long style)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, style)
{
    cdiSetWindowIcon(this);

    auto* fileMenu = new wxMenu;
    fileMenu->Append(wxID_OPEN, "O&pen\tAlt-O", "Open a file");
    auto* recentMenu = new wxMenu;
    recentItem = fileMenu->AppendSubMenu(recentMenu, "&Recent files", "Open a file opened before");
    fileMenu->Append(ID_SAVE_IMAGE, "&Save image...",
                     "Save the panes with their names, colour bars, units and slice as a PNG "
                     "picture");
    fileMenu->Append(ID_COPY_REGION, "&Copy region statistics\tCtrl-C",
                     "Copy the numbers of the region dragged last, as a table");
    fileMenu->AppendSeparator();
    fileMenu->Append(wxID_EXIT, "E&xit\tAlt-X", "Quit this program");
    auto* optionsMenu = new wxMenu;
    optionsMenu->AppendCheckItem(ID_SIX_POINT_CROSSHAIR, "Six Point &Crosshair",
                                 "Toggle six point crosshair cursor");
    optionsMenu->Check(ID_SIX_POINT_CROSSHAIR, false);
    // A 'y'/'n' flag kept in step with the menu item; OnSixPointCrossHair and LoadSettings set it.
    sixPointCrossHair = 'n';
    optionsMenu->AppendSeparator();
    optionsMenu->AppendCheckItem(ID_SAME_RANGE_ALL_SLICES, "Same range for all &slices",
                                 "Scale each pane by its whole volume's range, not its slice's");
    optionsMenu->AppendCheckItem(ID_SAME_RANGE_LINKED_PANES, "Same range for &linked panes",
                                 "Scale all loaded panes by one range, so that colours compare");
    optionsMenu->AppendCheckItem(ID_FIT_TO_PANE, "&Fit to pane",
                                 "Scale each volume to fill its pane, whatever its size");
    AddArrowsOption(optionsMenu);
    optionsMenu->AppendSeparator();
    // The three consecutive radio items form one group. One Bind over the id range
    // ID_TOOL_RECTANGLE to ID_TOOL_LINE turns the chosen item into the panel's left tool.
    optionsMenu->AppendRadioItem(ID_TOOL_RECTANGLE, "Drag draws a &rectangle region",
                                 "A left drag over a pane gives the statistics of a rectangle");
    optionsMenu->AppendRadioItem(ID_TOOL_ELLIPSE, "Drag draws an &ellipse region",
                                 "A left drag gives the statistics of the ellipse in it (also "
                                 "Ctrl and drag)");
    optionsMenu->AppendRadioItem(ID_TOOL_LINE, "Drag draws a profile &line",
                                 "A left drag draws a line and plots the values along it in "
                                 "every pane of the same unit");
    optionsMenu->AppendSeparator();
    optionsMenu->Append(ID_OVERLAY, "&Overlay...",
                        "Draw one pane's volume over another's (Jz over a magnitude), with an "
                        "opacity and a threshold");
    auto* helpMenu = new wxMenu;
    helpMenu->Append(wxID_ABOUT, "&About...\tF1", "Show about dialog");
    auto* menuBar = new wxMenuBar;
    menuBar->Append(fileMenu, "&File");
    // Not "&Options": Alt-O belongs to File, Open.
    menuBar->Append(optionsMenu, "Op&tions");
    menuBar->Append(helpMenu, "&Help");
    SetMenuBar(menuBar);

    // Field 0 shows the voxel readout and field 1 shows notes such as where the sizes came from or
    // a load warning.
    CreateStatusBar(2);
    // The readout of the voxel under the pointer needs the room.
    const int statusWidths[] = {-3, -2};
    SetStatusWidths(2, statusWidths);
    // The fields are fitted again at each resize; Skip lets the status bar do its own layout as
    // well.
    GetStatusBar()->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        FitStatusFields();
        event.Skip();
    });

    // The panels reach the frame only through these callbacks, which are set before the panels are
    // constructed so that the panels have them from the start.
    cdivPanelHooks hooks;
    hooks.requestRepaint = [this] { RequestRepaint(); };
    hooks.requestRepaintRect = [this](const wxRect& rect) { RequestRepaint(rect); };
    hooks.composeImageArea = [this](int width, int height) {
        return ComposeImageArea(width, height);
    };
    // An empty pane reports a size of 0 x 0.
    hooks.paneVolumeSize = [this](int k) {
        return wxSize(Volume(k).HasData() ? Volume(k).GetNx() : 0,
                      Volume(k).HasData() ? Volume(k).GetNy() : 0);
    };
    hooks.paneGeometry = [this](int k) {
        const wxSize side = mainPanel->PaneSize();
        return cdiPaneImage::Geometry(Volume(k), OwnPaneView(k), side.x, side.y);
    };
    hooks.stepSlice = [this](int delta) { topPanel->StepSlice(delta); };
    hooks.settingsChanged = [this] { SaveSettings(); };
    hooks.paneSpace = [this](int k) { return PaneSpace(k); };
    // The check covers calls made before topPanel is assigned; slice 0 is used meanwhile.
    hooks.shownSlice = [this] { return topPanel ? topPanel->Slice() : 0; };
    // The pane and voxel under the pointer are remembered, so that RequestRepaint can refresh the
    // readout when the slice changes without the pointer moving.
    hooks.pointerAt = [this](int k, long long x, long long y) {
        pointerPane = k;
        pointerX = x;
        pointerY = y;
        SetStatusText(DescribeVoxel(k, x, y), 0);
    };
    hooks.paneRange = [this](int k, double& lo, double& hi) { return PaneRange(k, lo, hi); };
    hooks.setPaneRange = [this](int k, double lo, double hi) { SetPaneRange(k, lo, hi); };
    hooks.clipChanged = [this](int k) { return ClipChanged(k); };
    hooks.lineChosen = [this](int k) { ShowProfile(k); };
    // No dialog appears for a pane without a range. The field starts with the current clipped
    // range, and TypePaneRange takes the answer, where an empty answer clears the range set by
    // hand.
    hooks.askPaneRange = [this](int k) {
        double lo = 0.0;
        double hi = 0.0;
        if (!PaneRange(k, lo, hi))
            return;
        wxTextEntryDialog ask(this,
                              wxString::Format("Lowest and highest value of pane %d's colours, "
                                               "in its data's units\n(empty: the slice's own "
                                               "range):",
                                               k),
                              "Display range", wxString::Format("%.6g %.6g", lo, hi));
        if (cdiShowModal(ask) == wxID_OK)
            TypePaneRange(k, ask.GetValue());
    };
    hooks.regionChosen = [this](int k, long long x0, long long y0, long long x1, long long y1) {
        ShowRegion(k, x0, y0, x1, y1);
    };
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    topPanel = new cdivTopPanel(this, wxID_ANY, wxDefaultPosition, wxSize(300, 30), wxTAB_TRAVERSAL,
                                "", hooks);
    mainPanel = new cdivMainPanel(this, wxID_ANY, wxPoint(1, 49), wxSize(100, 200), wxTAB_TRAVERSAL,
                                  "", hooks);
    sizer->Add(topPanel, 0, wxEXPAND | wxTOP, 1);
    sizer->Add(mainPanel, 1, wxEXPAND | wxALL, 1);
    SetSizer(sizer);
    // The frame and both panels each get a target, so a drop anywhere on the window loads the
    // files.
    for (wxWindow* target : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(topPanel),
                             static_cast<wxWindow*>(mainPanel)})
        target->SetDropTarget(new FileDrop(this));

    ZoomFactor = 1;
    Bind(wxEVT_CHAR_HOOK, &cdiViewerFrame::OnCharHook, this);
    recentFiles = new wxFileHistory;
    recentFiles->UseMenu(recentMenu);
    // The history's items use wxID_FILE1 to wxID_FILE9; OnRecentFile turns the id back into an
    // index.
    Bind(wxEVT_MENU, &cdiViewerFrame::OnRecentFile, this, wxID_FILE1, wxID_FILE9);
    Bind(wxEVT_MENU, &cdiViewerFrame::OnSaveImage, this, ID_SAVE_IMAGE);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { CopyRegion(); }, ID_COPY_REGION);
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent& event) {
            mainPanel->SetLeftTool(event.GetId() == ID_TOOL_ELLIPSE ? cdiLeftTool::Ellipse
                                   : event.GetId() == ID_TOOL_LINE  ? cdiLeftTool::Line
                                                                    : cdiLeftTool::Rectangle);
        },
        ID_TOOL_RECTANGLE, ID_TOOL_LINE);
    Bind(wxEVT_MENU, &cdiViewerFrame::OnOverlay, this, ID_OVERLAY);
    for (int id : {ID_SAME_RANGE_ALL_SLICES, ID_SAME_RANGE_LINKED_PANES, ID_FIT_TO_PANE})
        Bind(wxEVT_MENU, &cdiViewerFrame::OnViewOption, this, id);
    // UpdateRecentFiles runs again after LoadSettings so that the labels show full paths even when
    // no settings file was read.
    LoadSettings();
    UpdateRecentFiles();
    // Nothing below the panes' smallest size: the window keeps them whole.
    Layout();
    // chrome is the room taken by everything around the panes' client area: menus, the top strip,
    // the status bar and the borders. The minimum size is the panes' smallest area, or the strip's
    // width if that is wider, plus chrome.
    const wxSize chrome = GetSize() - mainPanel->GetClientSize();
    // The strip above keeps its slice field in view too.
    const int stripWidth = topPanel->MinimumWidth();
    SetMinSize(wxSize(std::max(cdiPaneLayout::WidthFor(cdiPaneLayout::MinimumSide), stripWidth),
                      cdiPaneLayout::HeightFor(cdiPaneLayout::MinimumSide)) +
               chrome);
}

cdiViewerFrame::~cdiViewerFrame()
{
    // The file history is not a window, so no parent deletes it. errorDialog is the last error
    // box, kept until the next one replaces it.
    delete recentFiles;
    delete errorDialog;
}

cdiScalarDataset& cdiViewerFrame::Volume(int k)
{
    cdiScalarDataset* const volumes[] = {&volume1, &volume2, &volume3,
                                         &volume4, &volume5, &volume6};
    // k is clamped to 1 to 6, so 0 gives volume1 and 9 gives volume6; no index falls outside the
    // array.
    return *volumes[std::clamp(k, 1, 6) - 1];
}

const cdiScalarDataset& cdiViewerFrame::Volume(int k) const
{
    // The const overload goes through the non-const one, which only picks a reference and changes
    // nothing.
    return const_cast<cdiViewerFrame*>(this)->Volume(k);
}

// A full repaint first updates the colour bars and slice notes, then drops the panel's cached
// image, refreshes the readout and the region table for the slice now shown, and finally
// invalidates the whole window.
void cdiViewerFrame::RequestRepaint()
{
    UpdatePaneNotes();
    if (mainPanel)
        mainPanel->InvalidateImage();
    // The readout and the region follow the slice shown.
    if (pointerPane != 0)
        SetStatusText(DescribeVoxel(pointerPane, pointerX, pointerY), 0);
    UpdateRegion();
    // On GTK this also repaints the children; the panel's own request keeps
    // that true elsewhere.
    Refresh(true);
    if (mainPanel)
        mainPanel->Refresh(true);
}

void cdiViewerFrame::RequestRepaint(const wxRect& rect)
{
    UpdatePaneNotes();
    if (mainPanel)
        mainPanel->InvalidateImage();
    // Only the panel is asked: on GTK a rectangle of the frame invalidates the
    // whole of its child panel, which would repaint every pane.
    if (mainPanel) {
        wxRect inPanel(rect);
        // rect is given in frame coordinates and the panel needs its own. Example: with the panel
        // at (1, 49), a rectangle at (101, 149) becomes (100, 100).
        inPanel.Offset(-mainPanel->GetPosition());
        mainPanel->RefreshRect(inPanel, true);
    } else {
        RefreshRect(rect, true);
    }
}

void cdiViewerFrame::ShowError(const wxString& message)
{
    // One error box exists at a time; the previous one is deleted before the next is made. Being
    // modal, each box blocks until it is closed.
    delete errorDialog;
    errorDialog = new wxMessageDialog(this, message, "Error Message", wxOK);
    cdiShowModal(*errorDialog);
}

wxString cdiViewerFrame::ChooseFile()
{
    // The run's folder when the main window gave one, else the folder of the
    // last file chosen, else the working folder.
    wxString folder = !startFolder.empty() ? startFolder : lastFolder;
    // A remembered folder that no longer exists falls back to the working folder.
    if (folder.empty() || !wxDirExists(folder))
        folder = wxGetCwd();
    wxFileDialog dialog(this, "Select file to open...", folder, "",
                        "Volume files (*.dat, *.vtk, *.nii, *.nii.gz)|*.dat;*.vtk;*.nii;*.nii.gz|"
                        "Raw file (*.dat)|*.dat|VTK file (*.vtk)|*.vtk|NIfTI file (*.nii, "
                        "*.nii.gz)|*.nii;*.nii.gz|All files (*.*)|*.*",
                        wxFD_OPEN);
    if (cdiShowModal(dialog) != wxID_OK)
        return wxString();
    wxString path = dialog.GetPath();
    if (path.empty()) // some dialog implementations only know the parts
        path = wxFileName(dialog.GetDirectory(), dialog.GetFilename()).GetFullPath();
    // The folder is saved at once, so the next session starts there even if no file loads.
    if (!path.empty()) {
        lastFolder = wxFileName(path).GetPath();
        SaveSettings();
    }
    return path;
}

// Each error gets its own box. An error that also appears among the console lines is printed to
// std::cout as well. Only a Refused decision returns false, so a load that has errors but was not
// refused goes on.
bool cdiViewerFrame::ShowOutcome(const cdiLoadOutcome& outcome)
{
    for (const std::string& error : outcome.errors) {
        const wxString message(error.c_str(), wxConvLibc);
        ShowError(message);
        if (std::find(outcome.consoleLines.begin(), outcome.consoleLines.end(), error) !=
            outcome.consoleLines.end())
            std::cout << error << std::endl;
    }
    return outcome.decision != cdiLoadOutcome::Decision::Refused;
}

void cdiViewerFrame::OnOpen(wxCommandEvent&)
{
    const wxString path = ChooseFile();
    if (path.empty())
        return;
    LoadFile(path);
}

void cdiViewerFrame::LoadFiles(const wxArrayString& paths)
{
    // Files load in order. Each goes to the selected pane, and LoadFile selects the next pane
    // after each load, so the files fill consecutive panes.
    for (const wxString& path : paths)
        LoadFile(path);
}

void cdiViewerFrame::FitWhenNotFilling()
{
    // Nothing happens without a menu bar, when fit to pane is on already, or when the view state
    // says the first volume does not call for fitting.
    wxMenuBar* bar = GetMenuBar();
    if (!bar || bar->IsChecked(ID_FIT_TO_PANE) ||
        !mainPanel->ViewState().FitFirst(cdiPaneLayout::ReferenceSide))
        return;
    // Not kept for the next session: the user did not choose it.
    bar->Check(ID_FIT_TO_PANE, true);
    topPanel->ShowKeptOptions(KeptOptions());
    RequestRepaint();
}

// A file goes through these steps: enter its folder, find a run's sizes, check the request, load
// into the selected pane, then set the pane's unit, range, placement and mapping, the history, the
// slice range and the label, and finally select the next pane.
void cdiViewerFrame::LoadFile(const wxString& path)
{
    wxString drive;
    wxString directory;
    wxString baseName;
    wxString extension;
    wxFileName::SplitPath(path, &drive, &directory, &baseName, &extension, wxPATH_NATIVE);
    bool changed = false;
    {
        // wxLogNull keeps wx's own log box from appearing as well; the message is shown once, by
        // ShowError below.
        wxLogNull quiet; // the box below says it once
        changed = wxSetWorkingDirectory(directory);
    }
    // A folder that cannot be entered does not stop the load; the file is then read by its full
    // path.
    if (!changed)
        ShowError("Error: Could not make " + directory +
                  " the working folder: " + wxString::FromUTF8(std::strerror(errno)) +
                  ". The file is read by its full path.");

    // A run's volumes take their sizes from its parameter file beside them.
    cdiRunSizes runSizes;
    // Only .dat files look for a parameter file; the sizes it gives fill the size fields before
    // the request reads them.
    if (extension == "dat" && cdiFindRunSizes(std::string(directory.fn_str()), runSizes)) {
        topPanel->ShowVolumeSize(runSizes.nx, runSizes.ny, runSizes.nz);
        SetStatusText("Sizes from " + wxFileName(runSizes.parameterFile).GetFullName(), 1);
    }

    // By the full path when the folder could not be entered.
    const wxString fileName = changed ? baseName + "." + extension : path;
    cdiLoadRequest request;
    request.fileName = std::string(fileName.fn_str());
    request.extension = std::string(extension.utf8_str());
    request.nxText = std::string(topPanel->nxCombo->GetValue().utf8_str());
    request.nyText = std::string(topPanel->nyCombo->GetValue().utf8_str());
    request.nzText = std::string(topPanel->nzText->GetValue().utf8_str());
    // The check runs before any pane is looked at, so a refused request leaves every pane as it
    // was.
    if (!ShowOutcome(cdiCheckLoad(request)))
        return;

    const int pane = mainPanel->SelectedPane();
    // 0 means that no pane is selected, and nothing is loaded.
    if (pane == 0)
        return;
    cdiLoadOutcome outcome = cdiLoadVolumeFile(request);
    if (!ShowOutcome(outcome))
        return;
    // The pane's earlier volume goes with the outcome.
    Volume(pane).Swap(outcome.volume);
    paneUnits[pane - 1] = wxString::FromUTF8(cdiValueUnit(std::string(path.fn_str())).c_str());
    // A new volume drops the range typed for the old one.
    handRanges[pane - 1] = HandRange();
    paneHasAffine[pane - 1] = outcome.hasAffine;
    // Twelve values, the affine's rows in order, are copied flat.
    std::copy(&outcome.affine[0][0], &outcome.affine[0][0] + 12, &paneAffine[pane - 1][0][0]);
    // The centred placement is used only when the file gave no affine, a parameter file was found
    // and its sizes match the loaded volume exactly.
    if (!outcome.hasAffine && !runSizes.parameterFile.empty() && outcome.nx == runSizes.nx &&
        outcome.ny == runSizes.ny && outcome.nz == runSizes.nz) {
        // A run's volume lies where its NIfTI copy says: B_FOV in metres over
        // the matrix, centred, as the run writes the copies.
        constexpr double MillimetresPerMetre = 1000.0;
        // Example: a B_FOV of 0.2 m over nx = 64 gives 200 / 64 = 3.125 mm. Without a slice
        // thickness, dz is the smaller of dx and dy.
        const double dx = runSizes.fov * MillimetresPerMetre / runSizes.nx;
        const double dy = runSizes.fov * MillimetresPerMetre / runSizes.ny;
        const double dz = runSizes.sliceThickness > 0.0
                              ? runSizes.sliceThickness * MillimetresPerMetre
                              : std::min(dx, dy);
        const cdiPaneSpace space =
            cdiPaneSpace::Centred(runSizes.nx, runSizes.ny, runSizes.nz, dx, dy, dz);
        paneHasAffine[pane - 1] = space.Located();
        space.Affine(paneAffine[pane - 1]);
    }
    // The mapping belongs to the volume: signed data white at zero, the rest grey.
    mainPanel->ZeroLevelCheck(pane)->SetValue(cdiDisplayRange::MappingFor(Volume(pane)) ==
                                              cdiPaneMapping::ZeroLevel);
    // Only fully loaded files enter the history; any other decision that is not Refused still
    // shows the volume.
    if (outcome.decision == cdiLoadOutcome::Decision::Loaded) {
        recentFiles->AddFileToHistory(path);
        UpdateRecentFiles();
        SaveSettings();
    }
    // Only the first warning is shown. Otherwise field 1 is cleared, unless it holds the note
    // about where the sizes came from.
    if (!outcome.warnings.empty())
        SetStatusText(wxString(outcome.warnings.front().c_str(), wxConvLibc), 1);
    else if (runSizes.parameterFile.empty())
        SetStatusText(wxString(), 1);
    const int nx = outcome.nx;
    const int ny = outcome.ny;
    const int nz = outcome.nz;
    // VTK and NIfTI files carry their own sizes, which are shown back in the size fields.
    if (outcome.vtk || outcome.nifti)
        topPanel->ShowVolumeSize(nx, ny, nz);

    mainPanel->MarkPaneLoaded(pane);
    // The slider reaches the last slice of the deepest volume shown.
    if (mainPanel->SliceRangeSet() == 'n') {
        topPanel->SetSliceRange(nz);
        mainPanel->MarkSliceRangeSet();
    } else {
        int slices = 1;
        for (int k = 1; k <= 6; ++k)
            if (mainPanel->IsPaneLoaded(k))
                slices = std::max(slices, Volume(k).GetNz());
        topPanel->ExtendSliceRange(slices);
    }
    mainPanel->ShowPaneFile(pane, directory + wxFileName::GetPathSeparator() + baseName + "." +
                                      extension);
    // The selection moves on cyclically: pane 3 goes to 4 and pane 6 goes to 1.
    mainPanel->SelectPane(pane % 6 + 1);
    mainPanel->VolumeLoaded(pane);
    RequestRepaint();
}

// For each pane, the colour bar shows the range of the pane's current view; a loaded pane whose
// volume lacks the shown slice gets a note.
void cdiViewerFrame::UpdatePaneNotes()
{
    if (!mainPanel || !topPanel)
        return;
    const int slice = topPanel->Slice();
    for (int k = 1; k <= 6; ++k) {
        const cdiPaneView view = PaneView(k);
        double lo = 0.0;
        double hi = 0.0;
        const bool shown =
            mainPanel->IsPaneLoaded(k) && cdiPaneImage::Range(Volume(k), view, lo, hi);
        mainPanel->ShowColourBar(k, shown, view, lo, hi, Unit(k));
        const int slices = Volume(k).GetNz();
        // Example: slice 12 shown on a 10-slice volume gives "No slice 12: slices 0 to 9".
        const bool missing = mainPanel->IsPaneLoaded(k) && (slice < 0 || slice >= slices);
        mainPanel->ShowPaneNote(
            k, missing ? wxString::Format("No slice %d: slices 0 to %d", slice, slices - 1)
                       : wxString());
    }
    UpdateOverlayBar();
}

wxString cdiViewerFrame::Unit(int k) const
{
    // Outside 1 to 6 the unit is empty instead of an index past paneUnits.
    return k >= 1 && k <= 6 ? paneUnits[k - 1] : wxString();
}

wxString cdiViewerFrame::DescribeVoxel(int k, long long x, long long y) const
{
    const cdiScalarDataset& volume = Volume(k);
    const int slice = topPanel->Slice();
    // The readout is empty for an empty pane and for a position or slice outside the volume, which
    // also keeps GetValue in range.
    if (!mainPanel->IsPaneLoaded(k) || !volume.HasData() || x < 0 || y < 0 || x >= volume.GetNx() ||
        y >= volume.GetNy() || slice < 0 || slice >= volume.GetNz())
        return wxString();
    const double value = volume.GetValue(static_cast<int>(x), static_cast<int>(y), slice);
    // The affine is passed only for panes that have one; nullptr leaves the readout in voxel
    // indices.
    return wxString::FromUTF8(cdiVoxelReadout(k, x, y, slice, value,
                                              std::string(Unit(k).utf8_str()),
                                              paneHasAffine[k - 1] ? paneAffine[k - 1] : nullptr)
                                  .c_str());
}

void cdiViewerFrame::OnCharHook(wxKeyEvent& event)
{
    // Typing in the size and slice fields keeps its keys, unless the pointer
    // rests on the panes.
    wxWindow* focus = wxWindow::FindFocus();
    // A combo box's text field may be a child of the combo box, so the focused window's parent is
    // checked as well.
    const bool typing = dynamic_cast<wxTextCtrl*>(focus) || dynamic_cast<wxComboBox*>(focus) ||
                        (focus && dynamic_cast<wxComboBox*>(focus->GetParent()));
    const wxPoint pointer = mainPanel->ScreenToClient(wxGetMousePosition());
    const bool overPanes = wxRect(mainPanel->GetClientSize()).Contains(pointer);
    if (typing && !overPanes) {
        event.Skip();
        return;
    }
    // Alt and Ctrl keys go on to the menu accelerators, such as Alt-O and Ctrl-C.
    if (event.GetModifiers() & (wxMOD_ALT | wxMOD_CONTROL)) {
        event.Skip();
        return;
    }
    // Keys that the panes do not use are skipped, so they continue as usual.
    if (!mainPanel->HandlePaneKey(event.GetKeyCode()))
        event.Skip();
}

void cdiViewerFrame::OnQuit(wxCommandEvent&)
{
    Close(true);
}

void cdiViewerFrame::OnSixPointCrossHair(wxCommandEvent&)
{
    // The char flag follows the menu's new check state, and the option is saved at once.
    sixPointCrossHair = GetMenuBar()->IsChecked(ID_SIX_POINT_CROSSHAIR) ? 'y' : 'n';
    SaveSettings();
    topPanel->ShowKeptOptions(KeptOptions());
    RequestRepaint();
}

void cdiViewerFrame::OnAbout(wxCommandEvent&)
{
    wxString text;
    text << "RUZOZIDUV Image Data Viewer\n"
         << "Version " << cdiVersion::Full << "\n\n"
         << "Running under " << wxGetOsDescription() << ".";
    cdiMessageBox(text, "About RUZOZIDUV Image Data Viewer", wxOK | wxICON_INFORMATION, this);
}

void cdiViewerFrame::OnPaint(wxPaintEvent&)
{
    // wxWidgets expects a wxPaintDC in a paint handler even when it draws nothing; the panels draw
    // the content.
    wxPaintDC dc(this);
}

void cdiViewerFrame::OnRecentFile(wxCommandEvent& event)
{
    // The id's offset from wxID_FILE1 is the history index; an id past the files held is ignored.
    const std::size_t index = static_cast<std::size_t>(event.GetId() - wxID_FILE1);
    if (index < recentFiles->GetCount())
        LoadFile(recentFiles->GetHistoryFile(index));
}

void cdiViewerFrame::OnSaveImage(wxCommandEvent&)
{
    wxFileDialog dialog(this, "Save image as...", "", "viewer.png", "PNG picture (*.png)|*.png",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (cdiShowModal(dialog) != wxID_OK)
        return;
    // When the dialog gives no full path, it is rebuilt from the folder and file name, as
    // ChooseFile does.
    wxString path = dialog.GetPath();
    if (path.empty())
        path = wxFileName(dialog.GetDirectory(), dialog.GetFilename()).GetFullPath();
    SaveImage(path);
}

bool cdiViewerFrame::SaveImage(const wxString& path)
{
    // The panes as on screen, with their names, colour bars, units and the slice.
    const wxImage picture =
        mainPanel->Snapshot(wxString::Format("Slice %d (counted from 0)", topPanel->Slice()));
    // The image's bytes are 3 per pixel, RGB, row by row; the copy takes exactly width x height x
    // 3 of them.
    const std::vector<std::uint8_t> rgb(
        picture.GetData(), picture.GetData() + 3 * static_cast<std::size_t>(picture.GetWidth()) *
                                                   static_cast<std::size_t>(picture.GetHeight()));
    std::string error;
    if (cdiPngWriter::Write(std::string(path.fn_str()), picture.GetWidth(), picture.GetHeight(),
                            rgb, error))
        return true;
    // A failed write shows an error box and returns false.
    ShowError("Error: " + wxString(error.c_str(), wxConvLibc));
    return false;
}

void cdiViewerFrame::OnViewOption(wxCommandEvent&)
{
    // One handler serves every kept view option: save, list the active options in the top panel,
    // repaint.
    SaveSettings();
    topPanel->ShowKeptOptions(KeptOptions());
    RequestRepaint();
}

namespace {

// Keys of the settings file.
const char* const OptionKeys[] = {"SameRangeForAllSlices", "SameRangeForLinkedPanes", "FitToPane",
                                  "SixPointCrosshair", "InPlaneArrows"};
// OptionKeys, OptionIds and OptionNames are parallel: index i of each describes the same option.
const int OptionIds[] = {ID_SAME_RANGE_ALL_SLICES, ID_SAME_RANGE_LINKED_PANES, ID_FIT_TO_PANE,
                         ID_SIX_POINT_CROSSHAIR, ID_CURRENT_ARROWS};
// How the top panel names an active option.
const char* const OptionNames[] = {"same range for all slices", "same range for linked panes",
                                   "fit to pane", "six-point crosshair", "in-plane arrows"};
// The overlay's key: its panes, opacity and threshold in one value.
const char* const OverlayKey = "/Options/Overlay";

// A settings file larger than this is no settings file of ours.
constexpr std::streamsize MaxSettingsBytes = 1 << 20;

// The settings as a config held in memory: the file's lines that have the form
// the viewer writes (wxFileConfig asserts on some others), or none. Call with
// logging off: a broken or unreadable file gives the defaults.
std::unique_ptr<wxFileConfig> ReadSettings(const std::string& path)
{
    std::string text;
    std::ifstream in(path, std::ios::binary);
    if (in) {
        // Up to one byte more than the limit is read. Reading more than MaxSettingsBytes means the
        // file is too large, and the text is emptied so the defaults apply. Example: a file of
        // 1048577 bytes gives an empty text.
        text.resize(MaxSettingsBytes + 1);
        in.read(text.data(), MaxSettingsBytes + 1);
        text.resize(in.gcount() > MaxSettingsBytes ? 0 : static_cast<std::size_t>(in.gcount()));
    }
    // Text that is not UTF-8 gives an empty text, and so the defaults.
    wxStringInputStream lines(wxString::FromUTF8(cdiSettingsLines(text).c_str()));
    return std::make_unique<wxFileConfig>(lines, wxConvUTF8);
}

} // namespace

void cdiViewerFrame::LoadSettings()
{
    // With logging off, a broken settings file gives the defaults without any message.
    wxLogNull quiet;
    const std::string path = cdiSettingsPath();
    // Without a settings path the menus keep the defaults set above.
    if (path.empty())
        return;
    const std::unique_ptr<wxFileConfig> config = ReadSettings(path);
    wxMenuBar* bar = GetMenuBar();
    for (std::size_t i = 0; i < std::size(OptionIds); ++i)
        bar->Check(OptionIds[i], config->ReadBool(wxString("/Options/") + OptionKeys[i], false));
    sixPointCrossHair = bar->IsChecked(ID_SIX_POINT_CROSSHAIR) ? 'y' : 'n';
    cdiReadOverlaySetting(std::string(config->Read(OverlayKey, wxString()).utf8_str()), overlay);
    topPanel->ShowKeptOptions(KeptOptions());
    lastFolder = config->Read("/Files/LastFolder", wxString());
    // The history is read from the /RecentFiles group, as SaveSettings writes it.
    config->SetPath("/RecentFiles");
    recentFiles->Load(*config);
    UpdateRecentFiles();
}

void cdiViewerFrame::SaveSettings() const
{
    // Settings that cannot be written are not worth a message box.
    wxLogNull quiet;
    const std::string path = cdiSettingsPath();
    if (path.empty())
        return;
    // Every setting is written anew: nothing of the old file is kept.
    wxStringInputStream none(wxString{});
    // The config starts from an empty stream, so only the keys written below end up in the file.
    wxFileConfig config(none, wxConvUTF8);
    const wxMenuBar* bar = GetMenuBar();
    for (std::size_t i = 0; i < std::size(OptionIds); ++i)
        config.Write(wxString("/Options/") + OptionKeys[i], bar->IsChecked(OptionIds[i]));
    config.Write(OverlayKey, wxString::FromUTF8(cdiOverlaySetting(overlay)));
    config.Write("/Files/LastFolder", lastFolder);
    config.SetPath("/RecentFiles");
    recentFiles->Save(config);

    // The settings folder is made, with its parents, when it does not exist yet.
    const wxFileName file(wxString(path.c_str(), wxConvFile));
    if (!file.DirExists())
        wxFileName::Mkdir(file.GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    // Through a temporary file and a rename: a viewer that ends half-way
    // leaves the old settings.
    wxTempFileOutputStream out(file.GetFullPath());
    if (out.IsOk() && config.Save(out, wxConvUTF8))
        out.Commit();
}

// A range typed by hand comes first. Then, with either range option on, a shared range is used.
// Otherwise the pane keeps its own slice's range.
cdiPaneView cdiViewerFrame::PaneView(int k) const
{
    cdiPaneView view = OwnPaneView(k);
    if (k >= 1 && k <= 6 && handRanges[k - 1].set) {
        view.fixedRange = true;
        view.rangeLo = handRanges[k - 1].lo;
        view.rangeHi = handRanges[k - 1].hi;
        return view;
    }
    const wxMenuBar* bar = GetMenuBar();
    const bool allSlices = bar && bar->IsChecked(ID_SAME_RANGE_ALL_SLICES);
    const bool linked = bar && bar->IsChecked(ID_SAME_RANGE_LINKED_PANES);
    if (!allSlices && !linked)
        return view; // each pane by its own slice, as by default
    // The range of one pane: its volume's or its slice's; linked, the widest
    // over every loaded pane of the same unit that has the slice.
    std::vector<cdiRangeSource> panes(6);
    for (int pane = 1; pane <= 6; ++pane) {
        // Without linking, only pane k is filled in. Every other entry, and every empty pane,
        // stays unavailable.
        if ((!linked && pane != k) || !mainPanel->IsPaneLoaded(pane))
            continue;
        cdiRangeSource& source = panes[static_cast<std::size_t>(pane - 1)];
        source.unit = std::string(Unit(pane).utf8_str());
        if (allSlices) {
            cdiPaneImage::VolumeRange(Volume(pane), source.lo, source.hi);
            source.available = Volume(pane).HasData();
        } else {
            source.available =
                cdiPaneImage::Range(Volume(pane), OwnPaneView(pane), source.lo, source.hi);
        }
    }
    double lo = 0.0;
    double hi = 0.0;
    // When no shared range can be found, the view keeps the pane's own slice range.
    if (cdiDisplayRange::Linked(panes, static_cast<std::size_t>(k - 1), lo, hi)) {
        view.fixedRange = true;
        view.rangeLo = lo;
        view.rangeHi = hi;
    }
    return view;
}

cdiPaneView cdiViewerFrame::OwnPaneView(int k) const
{
    // Slice, zoom and pan are the same for every pane; clip level and mapping are each pane's own.
    cdiPaneView view;
    view.slice = topPanel->Slice();
    view.clipLevel = mainPanel->ClipLevel(k);
    view.mapping = mainPanel->Mapping(k);
    view.zoomFactor = ZoomFactor;
    // Every pane zooms about the same place (in mm where the files say where
    // their voxels lie).
    mainPanel->ViewState().CentreIn(k, view.zoomCenterX, view.zoomCenterY);
    const wxMenuBar* bar = GetMenuBar();
    view.fitToPane = bar && bar->IsChecked(ID_FIT_TO_PANE);
    view.referenceSide = cdiPaneLayout::ReferenceSide;
    view.panX = PanX;
    view.panY = PanY;
    return view;
}

cdiImageArea cdiViewerFrame::ComposeImageArea(int width, int height) const
{
    // Panes are composed over the system's button face colour, then the overlay, the crop marks
    // and finally the arrows, so the arrows lie on top of the rest.
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    std::vector<cdiPanePlacement> panes;
    for (int k = 1; k <= 6; ++k) {
        if (!mainPanel->IsPaneLoaded(k))
            continue;
        const wxPoint origin = mainPanel->DrawingOrigin(k);
        const wxSize size = mainPanel->PaneSize();
        panes.push_back({&Volume(k), PaneView(k), origin.x, origin.y, size.x, size.y});
    }
    cdiImageArea area =
        cdiImageArea::Compose(width, height, {face.Red(), face.Green(), face.Blue()}, panes);
    PlaceOverlay(area);
    // A pane that does not show its whole slice says so along the cut edges.
    for (const cdiPanePlacement& pane : panes)
        cdiPaneOverlay::CropMarks(
            area, {pane.left, pane.top,
                   cdiPaneImage::Geometry(*pane.volume, pane.view, pane.width, pane.height)});
    DrawArrows(area);
    return area;
}

bool cdiViewerFrame::PaneRange(int k, double& lo, double& hi) const
{
    // Both ends are 0 whenever false is returned.
    lo = hi = 0.0;
    const cdiPaneView view = PaneView(k);
    double full[2] = {0.0, 0.0};
    if (k < 1 || k > 6 || !mainPanel->IsPaneLoaded(k) ||
        !cdiPaneImage::Range(Volume(k), view, full[0], full[1]))
        return false;
    // What the colours span: the clip ends the range.
    cdiPaneImage::ClippedRange(view, full[0], full[1], lo, hi);
    return true;
}

std::vector<int> cdiViewerFrame::LinkedPanes(int k) const
{
    const wxMenuBar* bar = GetMenuBar();
    // Without linking, or for k outside 1 to 6, the pane stands alone.
    if (k < 1 || k > 6 || !bar || !bar->IsChecked(ID_SAME_RANGE_LINKED_PANES))
        return {k};
    std::vector<cdiRangeSource> panes(6);
    for (int pane = 1; pane <= 6; ++pane) {
        cdiRangeSource& source = panes[static_cast<std::size_t>(pane - 1)];
        source.available = mainPanel->IsPaneLoaded(pane) && Volume(pane).HasData();
        source.unit = std::string(Unit(pane).utf8_str());
    }
    std::vector<int> linked;
    for (std::size_t j : cdiDisplayRange::LinkedWith(panes, static_cast<std::size_t>(k - 1)))
        linked.push_back(static_cast<int>(j) + 1);
    // The result always includes at least k itself.
    if (linked.empty())
        linked.push_back(k);
    return linked;
}

void cdiViewerFrame::SetPaneRange(int k, double lo, double hi)
{
    // An empty, reversed or non-finite range is ignored, as is a pane outside 1 to 6.
    if (k < 1 || k > 6 || !(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi))
        return;
    // The range set by hand holds the clip already: the slider goes back to its end.
    for (int pane : LinkedPanes(k)) {
        handRanges[pane - 1] = {true, lo, hi};
        // 255 is the slider's end, so no further clip applies on top of the range typed.
        mainPanel->WinSlider(pane)->SetValue(255);
    }
    RequestRepaint();
}

void cdiViewerFrame::ClearPaneRange(int k)
{
    if (k < 1 || k > 6)
        return;
    // Clearing reaches every linked pane, as setting does, so linked panes keep one range.
    for (int pane : LinkedPanes(k))
        handRanges[pane - 1] = HandRange();
    RequestRepaint();
}

bool cdiViewerFrame::ClipChanged(int k)
{
    const std::vector<int> linked = LinkedPanes(k);
    // A pane alone returns false, and the caller then handles its own slider.
    if (linked.size() < 2)
        return false;
    const int level = mainPanel->WinSlider(k)->GetValue();
    for (int pane : linked)
        mainPanel->WinSlider(pane)->SetValue(level);
    RequestRepaint();
    return true;
}

bool cdiViewerFrame::TypePaneRange(int k, const wxString& text)
{
    const wxString trimmed = wxString(text).Trim(true).Trim(false);
    if (trimmed.empty()) {
        ClearPaneRange(k);
        return true;
    }
    // The text is split at its first space. Example: "-5 212" gives lo = -5 and hi = 212; a single
    // number leaves high empty and fails to parse.
    const wxString low = trimmed.BeforeFirst(' ');
    const wxString high = trimmed.AfterFirst(' ');
    double lo = 0.0;
    double hi = 0.0;
    if (!cdiDisplayRange::Parse(std::string(low.utf8_str()), lo) ||
        !cdiDisplayRange::Parse(std::string(high.utf8_str()), hi) || !(lo < hi)) {
        ShowError("Error: Could not take \"" + text + "\" as the range of pane " +
                  wxString::Format("%d", k) +
                  ": type the lowest and the highest value, the lowest first, e.g. \"-5 212\".");
        return false;
    }
    SetPaneRange(k, lo, hi);
    return true;
}

void cdiViewerFrame::ShowRegion(int k, long long x0, long long y0, long long x1, long long y1)
{
    // The new rectangle keeps whether the current region is an ellipse.
    mainPanel->SetRegion({k, x0, y0, x1, y1, mainPanel->CurrentRegion().ellipse});
    if (!regionWindow) {
        regionWindow = new wxDialog(this, wxID_ANY, "Region statistics", wxDefaultPosition,
                                    wxSize(700, 220), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
        regionText = new wxTextCtrl(regionWindow, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                                    wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
        regionText->SetFont(wxFont(wxFontInfo().Family(wxFONTFAMILY_TELETYPE)));
        regionText->SetToolTip("The region's numbers in every loaded pane: voxel count, mean, "
                               "standard deviation (n - 1), minimum and maximum");
        auto* copy = new wxButton(regionWindow, wxID_COPY, "&Copy");
        copy->SetToolTip("Copy the table, tab separated, for a spreadsheet");
        copy->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CopyRegion(); });
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(regionText, 1, wxEXPAND | wxALL, 4);
        sizer->Add(copy, 0, wxALIGN_RIGHT | wxALL, 4);
        regionWindow->SetSizer(sizer);
        // Below the viewer where the screen has room, else at its bottom: not over the panes.
        const wxRect screen = wxGetClientDisplayRect();
        const wxRect viewer = GetScreenRect();
        const wxSize size = regionWindow->GetSize();
        // The window goes just below the viewer, moved up only as far as needed to stay on screen,
        // and its left edge is clamped to the screen.
        regionWindow->Move(
            std::clamp(viewer.x, screen.x, std::max(screen.x, screen.GetRight() - size.x)),
            std::min(viewer.GetBottom() + 1, std::max(screen.y, screen.GetBottom() - size.y)));
    }
    UpdateRegion();
    regionWindow->Show();
}

void cdiViewerFrame::UpdateRegion()
{
    // Nothing is done before the region window exists or before a region is drawn (pane 0).
    if (!mainPanel || !topPanel || !regionText)
        return;
    const cdivMainPanel::Region& region = mainPanel->CurrentRegion();
    if (region.pane == 0)
        return;
    const cdiViewerState& view = mainPanel->ViewState();
    // The region's pane first, then every other loaded pane.
    std::vector<cdiRegionRow> rows;
    std::vector<int> order = {region.pane};
    for (int k = 1; k <= 6; ++k)
        if (k != region.pane)
            order.push_back(k);
    for (int k : order) {
        if (!mainPanel->IsPaneLoaded(k))
            continue;
        cdiRegionRow row;
        row.pane = k;
        // The pane's caption: two files of one name differ by their folders.
        row.name = std::string(mainPanel->ImageLabel(k)->GetLabelText().utf8_str());
        row.unit = std::string(Unit(k).utf8_str());
        // The same place in every pane: in mm when the files give it, else the same indices.
        cdiVoxelRegion shown;
        // A pane in which the region cannot be placed still gets a row, without statistics.
        if (view.RegionIn(k, shown))
            row.stats = cdiRegionStats::Of(Volume(k), topPanel->Slice(), shown);
        rows.push_back(row);
    }
    const std::string heading =
        wxString::Format("Region x %lld to %lld, y %lld to %lld, slice %d (from 0)%s%s\n",
                         std::min(region.x0, region.x1), std::max(region.x0, region.x1),
                         std::min(region.y0, region.y1), std::max(region.y0, region.y1),
                         topPanel->Slice(), region.ellipse ? ", ellipse" : "",
                         view.ByPosition() ? " of pane " + std::to_string(region.pane) +
                                                 "; other panes: the same place in mm"
                                           : std::string())
            .utf8_string();
    const std::string table = cdiRegionTable(rows);
    // regionTable keeps the tab-separated text that CopyRegion puts on the clipboard.
    regionTable = wxString::FromUTF8((heading + table).c_str());
    // Lined up for reading; the copy keeps the tabs for a spreadsheet.
    const wxString shown = wxString::FromUTF8((heading + cdiAlignColumns(table)).c_str());
    regionText->ChangeValue(shown);
    // Every row in view: the window grows to the table (within the screen).
    wxClientDC dc(regionText);
    dc.SetFont(regionText->GetFont());
    int widest = 0;
    int lines = 0;
    for (const wxString& line : wxSplit(shown, '\n')) {
        widest = std::max(widest, dc.GetTextExtent(line).x);
        ++lines;
    }
    constexpr int TextFrame = 32; // the control's border, margins and a scroll bar's room
    const wxRect screen = wxGetClientDisplayRect();
    // The text's size is capped at the screen's width less 40 and half its height.
    const wxSize need(std::min(widest + TextFrame, screen.width - 40),
                      std::min(lines * (dc.GetCharHeight() + 2) + TextFrame, screen.height / 2));
    // The window is fitted again only when the size needed changes, not on every repaint.
    if (regionText->GetMinSize() != need) {
        regionText->SetMinSize(need);
        regionWindow->Fit();
    }
}

void cdiViewerFrame::ShowProfile(int k)
{
    const cdiViewerState& view = mainPanel->ViewState();
    // Nothing is plotted before a line is drawn.
    if (k < 1 || k > 6 || view.LinePane() == 0)
        return;
    // The line's pane first, then every other pane of its unit: one axis of values.
    const wxString unit = Unit(k);
    std::vector<cdiProfileCurve> curves;
    std::vector<int> order = {k};
    // A pane with an empty unit is compared with no other, so its profile shows alone.
    for (int pane = 1; pane <= 6; ++pane)
        if (pane != k && !unit.empty() && Unit(pane) == unit)
            order.push_back(pane);
    for (int pane : order) {
        cdiVoxelLine line;
        if (!mainPanel->IsPaneLoaded(pane) || !view.LineIn(pane, line))
            continue;
        cdiProfileCurve curve;
        curve.pane = pane;
        // The caption: two files of one name differ by their folders.
        curve.name = std::string(mainPanel->ImageLabel(pane)->GetLabelText().utf8_str());
        curve.unit = std::string(unit.utf8_str());
        curve.samples =
            cdiSampleProfile(Volume(pane), topPanel->Slice(), line,
                             view.ByPosition() ? view.Pane(pane).space : cdiPaneSpace());
        curves.push_back(curve);
    }
    const bool inMm = view.ByPosition();
    profileText = wxString::FromUTF8(cdiProfileText(curves, inMm).c_str());

    constexpr int PlotWidth = 640;
    constexpr int PlotHeight = 360;
    static cdiFont font;
    std::string error;
    if (!font.IsLoaded() && !font.LoadStandard(error))
        SetStatusText("Profile not drawn: " + wxString::FromUTF8(error.c_str()), 1);
    if (font.IsLoaded()) {
        const cdiCanvas plot = cdiProfilePlot::Draw(curves, inMm, std::string(unit.utf8_str()),
                                                    font, PlotWidth, PlotHeight);
        profileImage.Create(plot.Width(), plot.Height(), false);
        std::copy(plot.Rgb().begin(), plot.Rgb().end(), profileImage.GetData());
    } else {
        // Without a font, a blank plot of the same size is shown and the error stays in the status
        // bar.
        profileImage = wxImage(PlotWidth, PlotHeight);
    }
    if (!profileWindow) {
        profileWindow = new wxDialog(this, wxID_ANY, "Line profile", wxDefaultPosition,
                                     wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
        profileBitmap = new wxStaticBitmap(profileWindow, wxID_ANY, wxBitmap(profileImage));
        profileBitmap->SetToolTip("The values along the line dragged last, in the line's pane "
                                  "and every pane of the same unit");
        auto* copy = new wxButton(profileWindow, wxID_COPY, "&Copy values");
        copy->SetToolTip("Copy the values as text: pane, file, distance, value and unit, tab "
                         "separated");
        copy->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            wxClipboardLocker locker;
            // The lambda reads profileText when clicked, so it copies the latest profile.
            if (!!locker && !profileText.empty())
                wxTheClipboard->SetData(new wxTextDataObject(profileText));
        });
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(profileBitmap, 1, wxEXPAND | wxALL, 4);
        sizer->Add(copy, 0, wxALIGN_RIGHT | wxALL, 4);
        profileWindow->SetSizerAndFit(sizer);
    } else {
        profileBitmap->SetBitmap(wxBitmap(profileImage));
    }
    profileWindow->Show();
}

bool cdiViewerFrame::CopyRegion()
{
    if (regionTable.empty())
        return false;
    wxClipboardLocker locker;
    // No copy is made while the clipboard cannot be opened.
    if (!locker)
        return false;
    return wxTheClipboard->SetData(new wxTextDataObject(regionTable));
}

wxString cdiViewerFrame::KeptOptions() const
{
    wxString names;
    const wxMenuBar* bar = GetMenuBar();
    // Example: fit to pane and an active overlay give "fit to pane, overlay".
    for (std::size_t i = 0; i < std::size(OptionIds); ++i)
        if (bar && bar->IsChecked(OptionIds[i]))
            names << (names.empty() ? "" : ", ") << OptionNames[i];
    if (overlay.Active())
        names << (names.empty() ? "" : ", ") << "overlay";
    return names;
}

void cdiViewerFrame::UpdateRecentFiles()
{
    // Full paths, numbered for the keyboard; wxFileHistory shortens names in
    // the working folder, which says too little.
    wxMenu* menu = recentItem ? recentItem->GetSubMenu() : nullptr;
    if (!menu)
        return;
    for (std::size_t i = 0; i < recentFiles->GetCount(); ++i) {
        const int id = recentFiles->GetBaseId() + static_cast<int>(i);
        wxString label = recentFiles->GetHistoryFile(i);
        // An & in a path is doubled so that the menu does not take it as a mnemonic.
        label.Replace("&", "&&");
        if (wxMenuItem* item = menu->FindItem(id))
            item->SetItemLabel(wxString::Format("&%d %s", static_cast<int>(i + 1), label));
    }
    // The submenu is greyed while the history is empty.
    recentItem->Enable(recentFiles->GetCount() > 0);
}

// clang-format off
wxBEGIN_EVENT_TABLE(cdiViewerFrame, wxFrame)
    EVT_MENU(wxID_OPEN, cdiViewerFrame::OnOpen)
    EVT_MENU(wxID_EXIT, cdiViewerFrame::OnQuit)
    EVT_MENU(ID_SIX_POINT_CROSSHAIR, cdiViewerFrame::OnSixPointCrossHair)
    EVT_MENU(wxID_ABOUT, cdiViewerFrame::OnAbout)
    EVT_PAINT(cdiViewerFrame::OnPaint)
wxEND_EVENT_TABLE()
    // clang-format on

    void cdiViewerFrame::SetStatusText(const wxString& text, int number)
{
    // Each text change fits the fields again, so field 0 can show the whole readout.
    wxFrame::SetStatusText(text, number);
    FitStatusFields();
}

void cdiViewerFrame::FitStatusFields()
{
    wxStatusBar* status = GetStatusBar();
    if (!status || status->GetFieldsCount() != 2)
        return;
    // A field draws its text a few pixels in; the size grip takes the last
    // field's corner.
    constexpr int FieldPadding = 36;
    constexpr int GripWidth = 24;
    const int total = status->GetClientSize().x;
    const auto need = [status](int field) {
        const wxString text = status->GetStatusText(field);
        return text.empty() ? 0 : status->GetTextExtent(text).x + FieldPadding;
    };
    const int readout = need(0);
    const int other = need(1) + GripWidth;
    // Both whole when they fit; else the readout whole and the rest to the
    // other field, which keeps at least a quarter.
    int second = other;
    // Example: total 800, readout 520 and other 330: 850 > 800, so the second field gets max(280,
    // 200) = 280 and field 0 takes the rest.
    if (readout + other > total)
        second = std::max(total - readout, total / 4);
    const int widths[] = {-1, std::max(second, 1)};
    // Widths are set only when they change, which keeps repeated text updates from laying out the
    // bar each time.
    if (widths[1] != statusSecondWidth) {
        statusSecondWidth = widths[1];
        SetStatusWidths(2, widths);
    }
}
