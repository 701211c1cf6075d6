// The image data viewer window: menus, layout, loading volume files into panes,
// and the composition of the panes' pixels for the main panel's paint.
#include "cdiViewerFrame.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/dnd.h>
#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filehistory.h>
#include <wx/filename.h>
#include <wx/icon.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/sstream.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/wfstream.h>

#include "cdiPngWriter.h"
#include "cdiRunSizes.h"
#include "cdiSettingsFile.h"
#include "cdiValueUnit.h"
#include "cdiVersion.h"
#include "cdiVolumeLoad.h"
#include "cdiWindowIcon.h"
#include "cdivGlobals.h"
#include "cdivMainPanel.h"
#include "cdivTopPanel.h"

namespace {

// Files dropped on the viewer load into the next panes, as File, Open would.
class FileDrop : public wxFileDropTarget {
  public:
    explicit FileDrop(cdiViewerFrame* viewer) : frame(viewer) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& paths) override
    {
        // After the drop has ended: a load may show an error box.
        frame->CallAfter([frame = frame, paths] { frame->LoadFiles(paths); });
        return true;
    }

  private:
    cdiViewerFrame* frame;
};

} // namespace

cdiViewerFrame::cdiViewerFrame(const wxString& title, const wxPoint& pos, const wxSize& size,
                               long style)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, style)
{
    cdiSetWindowIcon(this);

    auto* fileMenu = new wxMenu;
    fileMenu->Append(wxID_OPEN, "O&pen\tAlt-O", "Open a file");
    auto* recentMenu = new wxMenu;
    fileMenu->AppendSubMenu(recentMenu, "&Recent files", "Open a file opened before");
    fileMenu->Append(ID_SAVE_IMAGE, "&Save image...", "Save the six panes as a PNG picture");
    fileMenu->AppendSeparator();
    fileMenu->Append(wxID_EXIT, "E&xit\tAlt-X", "Quit this program");
    auto* optionsMenu = new wxMenu;
    optionsMenu->AppendCheckItem(ID_SIX_POINT_CROSSHAIR, "Six Point &Crosshair",
                                 "Toggle six point crosshair cursor");
    optionsMenu->Check(ID_SIX_POINT_CROSSHAIR, false);
    sixPointCrossHair = 'n';
    optionsMenu->AppendSeparator();
    optionsMenu->AppendCheckItem(ID_SAME_RANGE_ALL_SLICES, "Same range for all &slices",
                                 "Scale each pane by its whole volume's range, not its slice's");
    optionsMenu->AppendCheckItem(ID_SAME_RANGE_LINKED_PANES, "Same range for &linked panes",
                                 "Scale all loaded panes by one range, so that colours compare");
    optionsMenu->AppendCheckItem(ID_FIT_TO_PANE, "&Fit to pane",
                                 "Scale each volume to fill its pane, whatever its size");
    auto* helpMenu = new wxMenu;
    helpMenu->Append(wxID_ABOUT, "&About...\tF1", "Show about dialog");
    auto* menuBar = new wxMenuBar;
    menuBar->Append(fileMenu, "&File");
    // Not "&Options": Alt-O belongs to File, Open.
    menuBar->Append(optionsMenu, "Op&tions");
    menuBar->Append(helpMenu, "&Help");
    SetMenuBar(menuBar);

    CreateStatusBar(2);

    cdivPanelHooks hooks;
    hooks.requestRepaint = [this] { RequestRepaint(); };
    hooks.requestRepaintRect = [this](const wxRect& rect) { RequestRepaint(rect); };
    hooks.composeImageArea = [this](int width, int height) {
        return ComposeImageArea(width, height);
    };
    hooks.paneVolumeSize = [this](int k) {
        return wxSize(Volume(k).HasData() ? Volume(k).GetNx() : 0,
                      Volume(k).HasData() ? Volume(k).GetNy() : 0);
    };
    hooks.paneGeometry = [this](int k) {
        return cdiPaneImage::Geometry(Volume(k), OwnPaneView(k), cdivMainPanel::PaneSize().x,
                                      cdivMainPanel::PaneSize().y);
    };
    hooks.stepSlice = [this](int delta) { topPanel->StepSlice(delta); };
    hooks.settingsChanged = [this] { SaveSettings(); };
    hooks.pointerAt = [this](int k, long long x, long long y) {
        SetStatusText(DescribeVoxel(k, x, y), 0);
    };
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    topPanel = new cdivTopPanel(this, wxID_ANY, wxDefaultPosition, wxSize(300, 30), wxTAB_TRAVERSAL,
                                "", hooks);
    mainPanel = new cdivMainPanel(this, wxID_ANY, wxPoint(1, 49), wxSize(100, 200), wxTAB_TRAVERSAL,
                                  "", hooks);
    sizer->Add(topPanel, 0, wxEXPAND | wxTOP, 1);
    sizer->Add(mainPanel, 1, wxEXPAND | wxALL, 1);
    SetSizer(sizer);
    for (wxWindow* target : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(topPanel),
                             static_cast<wxWindow*>(mainPanel)})
        target->SetDropTarget(new FileDrop(this));

    ZoomFactor = 1;
    Bind(wxEVT_CHAR_HOOK, &cdiViewerFrame::OnCharHook, this);
    recentFiles = new wxFileHistory;
    recentFiles->UseMenu(recentMenu);
    Bind(wxEVT_MENU, &cdiViewerFrame::OnRecentFile, this, wxID_FILE1, wxID_FILE9);
    Bind(wxEVT_MENU, &cdiViewerFrame::OnSaveImage, this, ID_SAVE_IMAGE);
    for (int id : {ID_SAME_RANGE_ALL_SLICES, ID_SAME_RANGE_LINKED_PANES, ID_FIT_TO_PANE})
        Bind(wxEVT_MENU, &cdiViewerFrame::OnViewOption, this, id);
    LoadSettings();
}

cdiViewerFrame::~cdiViewerFrame()
{
    delete recentFiles;
    delete errorDialog;
}

cdiScalarDataset& cdiViewerFrame::Volume(int k)
{
    cdiScalarDataset* const volumes[] = {&volume1, &volume2, &volume3,
                                         &volume4, &volume5, &volume6};
    return *volumes[std::clamp(k, 1, 6) - 1];
}

const cdiScalarDataset& cdiViewerFrame::Volume(int k) const
{
    return const_cast<cdiViewerFrame*>(this)->Volume(k);
}

void cdiViewerFrame::RequestRepaint()
{
    UpdatePaneNotes();
    // On GTK this also repaints the children; the panel's own request keeps
    // that true elsewhere.
    Refresh(true);
    if (mainPanel)
        mainPanel->Refresh(true);
}

void cdiViewerFrame::RequestRepaint(const wxRect& rect)
{
    UpdatePaneNotes();
    // Only the panel is asked: on GTK a rectangle of the frame invalidates the
    // whole of its child panel, which would repaint every pane.
    if (mainPanel) {
        wxRect inPanel(rect);
        inPanel.Offset(-mainPanel->GetPosition());
        mainPanel->RefreshRect(inPanel, true);
    } else {
        RefreshRect(rect, true);
    }
}

void cdiViewerFrame::ShowError(const wxString& message)
{
    delete errorDialog;
    errorDialog = new wxMessageDialog(this, message, "Error Message", wxOK);
    errorDialog->ShowModal();
}

wxString cdiViewerFrame::ChooseFile()
{
    wxFileDialog dialog(
        this, "Select file to open...", lastFolder, "",
        "VTK file (*.vtk)|*.vtk|Raw file (*.dat)|*.dat|NIfTI file (*.nii, *.nii.gz)|"
        "*.nii;*.nii.gz|All files (*.*)|*.*",
        wxFD_OPEN);
    if (dialog.ShowModal() != wxID_OK)
        return wxString();
    wxString path = dialog.GetPath();
    if (path.empty()) // some dialog implementations only know the parts
        path = wxFileName(dialog.GetDirectory(), dialog.GetFilename()).GetFullPath();
    if (!path.empty()) {
        lastFolder = wxFileName(path).GetPath();
        SaveSettings();
    }
    return path;
}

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
    for (const wxString& path : paths)
        LoadFile(path);
}

void cdiViewerFrame::LoadFile(const wxString& path)
{
    wxString drive;
    wxString directory;
    wxString baseName;
    wxString extension;
    wxFileName::SplitPath(path, &drive, &directory, &baseName, &extension, wxPATH_NATIVE);
    if (!wxSetWorkingDirectory(directory))
        ShowError("Error: Cound not set working directory");

    // A run's volumes take their sizes from its parameter file beside them.
    cdiRunSizes runSizes;
    if (extension == "dat" && cdiFindRunSizes(std::string(directory.fn_str()), runSizes)) {
        topPanel->ShowVolumeSize(runSizes.nx, runSizes.ny, runSizes.nz);
        SetStatusText("Sizes from " + wxFileName(runSizes.parameterFile).GetFullName(), 1);
    }

    const wxString fileName = baseName + "." + extension;
    cdiLoadRequest request;
    request.fileName = std::string(fileName.fn_str());
    request.extension = std::string(extension.utf8_str());
    request.nxText = std::string(topPanel->nxCombo->GetValue().utf8_str());
    request.nyText = std::string(topPanel->nyCombo->GetValue().utf8_str());
    request.nzText = std::string(topPanel->nzText->GetValue().utf8_str());
    if (!ShowOutcome(cdiCheckLoad(request)))
        return;

    const int pane = mainPanel->SelectedPane();
    if (pane == 0)
        return;
    cdiLoadOutcome outcome = cdiLoadVolumeFile(request);
    if (!ShowOutcome(outcome))
        return;
    // The pane's earlier volume goes with the outcome.
    Volume(pane).Swap(outcome.volume);
    paneUnits[pane - 1] = wxString::FromUTF8(cdiValueUnit(std::string(path.fn_str())).c_str());
    if (outcome.decision == cdiLoadOutcome::Decision::Loaded) {
        recentFiles->AddFileToHistory(path);
        SaveSettings();
    }
    if (!outcome.warnings.empty())
        SetStatusText(wxString(outcome.warnings.front().c_str(), wxConvLibc), 1);
    else if (runSizes.parameterFile.empty())
        SetStatusText(wxString(), 1);
    const int nx = outcome.nx;
    const int ny = outcome.ny;
    const int nz = outcome.nz;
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
    mainPanel->SelectPane(pane % 6 + 1);
    ZoomCenterX = nx / 2;
    ZoomCenterY = ny / 2;
    RequestRepaint();
    performedRefresh = 'y';
}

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
        mainPanel->ShowColourBar(k, shown, view, lo, hi);
        const int slices = Volume(k).GetNz();
        const bool missing = mainPanel->IsPaneLoaded(k) && (slice < 1 || slice > slices);
        mainPanel->ShowPaneNote(k, missing ? wxString::Format("no slice %d: %d slice%s", slice,
                                                              slices, slices == 1 ? "" : "s")
                                           : wxString());
    }
}

wxString cdiViewerFrame::Unit(int k) const
{
    return k >= 1 && k <= 6 ? paneUnits[k - 1] : wxString();
}

wxString cdiViewerFrame::DescribeVoxel(int k, long long x, long long y) const
{
    const cdiScalarDataset& volume = Volume(k);
    const int slice = topPanel->Slice();
    if (!mainPanel->IsPaneLoaded(k) || !volume.HasData() || x < 0 || y < 0 || x >= volume.GetNx() ||
        y >= volume.GetNy() || slice < 1 || slice > volume.GetNz())
        return wxString();
    const double value = volume.GetValue(static_cast<int>(x), static_cast<int>(y), slice - 1);
    wxString text =
        wxString::Format("Image %d  x %lld  y %lld  slice %d:  %.6g", k, x, y, slice, value);
    const wxString unit = Unit(k);
    if (!unit.empty())
        text << " " << unit;
    return text;
}

void cdiViewerFrame::OnCharHook(wxKeyEvent& event)
{
    // Typing in the size and slice fields keeps its keys, unless the pointer
    // rests on the panes.
    wxWindow* focus = wxWindow::FindFocus();
    const bool typing = dynamic_cast<wxTextCtrl*>(focus) || dynamic_cast<wxComboBox*>(focus) ||
                        (focus && dynamic_cast<wxComboBox*>(focus->GetParent()));
    const wxPoint pointer = mainPanel->ScreenToClient(wxGetMousePosition());
    const bool overPanes = wxRect(mainPanel->GetClientSize()).Contains(pointer);
    if (typing && !overPanes) {
        event.Skip();
        return;
    }
    if (event.GetModifiers() & (wxMOD_ALT | wxMOD_CONTROL)) {
        event.Skip();
        return;
    }
    if (!mainPanel->HandlePaneKey(event.GetKeyCode()))
        event.Skip();
}

void cdiViewerFrame::OnQuit(wxCommandEvent&)
{
    Close(true);
}

void cdiViewerFrame::OnSixPointCrossHair(wxCommandEvent&)
{
    RequestRepaint();
    performedRefresh = 'y';
    sixPointCrossHair = GetMenuBar()->IsChecked(ID_SIX_POINT_CROSSHAIR) ? 'y' : 'n';
}

void cdiViewerFrame::OnAbout(wxCommandEvent&)
{
    wxString text;
    text << "RUZOZIDUV Image Data Viewer\n"
         << "Version " << cdiVersion::Full << "\n\n"
         << "Running under " << wxGetOsDescription() << ".";
    wxMessageBox(text, "About RUZOZIDUV Image Data Viewer", wxOK | wxICON_INFORMATION, this);
}

void cdiViewerFrame::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
}

void cdiViewerFrame::OnRecentFile(wxCommandEvent& event)
{
    const std::size_t index = static_cast<std::size_t>(event.GetId() - wxID_FILE1);
    if (index < recentFiles->GetCount())
        LoadFile(recentFiles->GetHistoryFile(index));
}

void cdiViewerFrame::OnSaveImage(wxCommandEvent&)
{
    wxFileDialog dialog(this, "Save image as...", "", "viewer.png", "PNG picture (*.png)|*.png",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return;
    wxString path = dialog.GetPath();
    if (path.empty())
        path = wxFileName(dialog.GetDirectory(), dialog.GetFilename()).GetFullPath();
    SaveImage(path);
}

bool cdiViewerFrame::SaveImage(const wxString& path)
{
    // The pixels the paint puts on screen, over the image area.
    const cdiImageArea area = ComposeImageArea(cdivImageAreaWidth + 1, cdivImageAreaHeight + 1);
    std::string error;
    if (cdiPngWriter::Write(std::string(path.fn_str()), area.Width(), area.Height(), area.Rgb(),
                            error))
        return true;
    ShowError("Error: " + wxString(error.c_str(), wxConvLibc));
    return false;
}

void cdiViewerFrame::OnViewOption(wxCommandEvent&)
{
    SaveSettings();
    RequestRepaint();
    performedRefresh = 'y';
}

namespace {

// Keys of the settings file.
const char* const OptionKeys[] = {"SameRangeForAllSlices", "SameRangeForLinkedPanes", "FitToPane"};
const int OptionIds[] = {ID_SAME_RANGE_ALL_SLICES, ID_SAME_RANGE_LINKED_PANES, ID_FIT_TO_PANE};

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
    wxLogNull quiet;
    const std::string path = cdiSettingsPath();
    if (path.empty())
        return;
    const std::unique_ptr<wxFileConfig> config = ReadSettings(path);
    wxMenuBar* bar = GetMenuBar();
    for (std::size_t i = 0; i < std::size(OptionIds); ++i)
        bar->Check(OptionIds[i], config->ReadBool(wxString("/Options/") + OptionKeys[i], false));
    for (int k = 1; k <= 6; ++k)
        mainPanel->ZeroLevelCheck(k)->SetValue(
            config->ReadBool(wxString::Format("/Options/ZeroLevel%d", k), false));
    lastFolder = config->Read("/Files/LastFolder", wxString());
    config->SetPath("/RecentFiles");
    recentFiles->Load(*config);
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
    wxFileConfig config(none, wxConvUTF8);
    const wxMenuBar* bar = GetMenuBar();
    for (std::size_t i = 0; i < std::size(OptionIds); ++i)
        config.Write(wxString("/Options/") + OptionKeys[i], bar->IsChecked(OptionIds[i]));
    for (int k = 1; k <= 6; ++k)
        config.Write(wxString::Format("/Options/ZeroLevel%d", k),
                     mainPanel->ZeroLevelCheck(k)->IsChecked());
    config.Write("/Files/LastFolder", lastFolder);
    config.SetPath("/RecentFiles");
    recentFiles->Save(config);

    const wxFileName file(wxString(path.c_str(), wxConvFile));
    if (!file.DirExists())
        wxFileName::Mkdir(file.GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    // Through a temporary file and a rename: a viewer that ends half-way
    // leaves the old settings.
    wxTempFileOutputStream out(file.GetFullPath());
    if (out.IsOk() && config.Save(out, wxConvUTF8))
        out.Commit();
}

cdiPaneView cdiViewerFrame::PaneView(int k) const
{
    cdiPaneView view = OwnPaneView(k);
    const wxMenuBar* bar = GetMenuBar();
    const bool allSlices = bar && bar->IsChecked(ID_SAME_RANGE_ALL_SLICES);
    const bool linked = bar && bar->IsChecked(ID_SAME_RANGE_LINKED_PANES);
    if (!allSlices && !linked)
        return view; // each pane by its own slice, as by default
    // The range of one pane: its volume's or its slice's; linked, the widest
    // over every loaded pane that has the slice.
    const auto rangeOf = [this, allSlices](int pane, double& lo, double& hi) {
        if (allSlices) {
            cdiPaneImage::VolumeRange(Volume(pane), lo, hi);
            return Volume(pane).HasData();
        }
        return cdiPaneImage::Range(Volume(pane), OwnPaneView(pane), lo, hi);
    };
    double lo = 0.0;
    double hi = 0.0;
    bool any = false;
    for (int pane = 1; pane <= 6; ++pane) {
        if ((linked && !mainPanel->IsPaneLoaded(pane)) || (!linked && pane != k))
            continue;
        double paneLo = 0.0;
        double paneHi = 0.0;
        if (!rangeOf(pane, paneLo, paneHi))
            continue;
        lo = any ? std::min(lo, paneLo) : paneLo;
        hi = any ? std::max(hi, paneHi) : paneHi;
        any = true;
    }
    if (any) {
        view.fixedRange = true;
        view.rangeLo = lo;
        view.rangeHi = hi;
    }
    return view;
}

cdiPaneView cdiViewerFrame::OwnPaneView(int k) const
{
    cdiPaneView view;
    view.slice = topPanel->Slice() - 1;
    view.clipLevel = mainPanel->ClipLevel(k);
    view.mapping = mainPanel->Mapping(k);
    view.zoomFactor = ZoomFactor;
    view.zoomCenterX = ZoomCenterX;
    view.zoomCenterY = ZoomCenterY;
    const wxMenuBar* bar = GetMenuBar();
    view.fitToPane = bar && bar->IsChecked(ID_FIT_TO_PANE);
    return view;
}

cdiImageArea cdiViewerFrame::ComposeImageArea(int width, int height) const
{
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    std::vector<cdiPanePlacement> panes;
    for (int k = 1; k <= 6; ++k) {
        if (!mainPanel->IsPaneLoaded(k))
            continue;
        const wxPoint origin = cdivMainPanel::DrawingOrigin(k);
        const wxSize size = cdivMainPanel::PaneSize();
        panes.push_back({&Volume(k), PaneView(k), origin.x, origin.y, size.x, size.y});
    }
    return cdiImageArea::Compose(width, height, {face.Red(), face.Green(), face.Blue()}, panes);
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
