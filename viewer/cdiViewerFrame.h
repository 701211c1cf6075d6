// The image data viewer window: six panes of volume slices, loaded from .dat and .vtk files.
#pragma once

#include <vector>

#include <wx/arrstr.h>
#include <wx/frame.h>
#include <wx/image.h>

#include "cdiImageArea.h"
#include "cdiOverlay.h"
#include "cdiPaneImage.h"
#include "cdiScalarDataset.h"
#include "cdiVolumeLoad.h"

class wxDialog;
class wxFileHistory;
class wxMenu;
class wxMenuItem;
class wxMessageDialog;
class wxStaticBitmap;
class wxTextCtrl;
class cdivMainPanel;
class cdivTopPanel;

class cdiViewerFrame : public wxFrame {
  public:
    cdiViewerFrame(const wxString& title, const wxPoint& pos, const wxSize& size,
                   long style = wxDEFAULT_FRAME_STYLE);
    ~cdiViewerFrame() override;

    void OnOpen(wxCommandEvent& event);
    // Loads a file into the selected pane as File, Open does once a file is
    // chosen; a .dat file takes its sizes from a run's .cdi file in its folder.
    void LoadFile(const wxString& path);
    // Loads each file into the next pane (files dropped, or given at start).
    void LoadFiles(const wxArrayString& paths);
    // For a first view (a run's files): fits the slices to their panes when
    // one would not fill its pane otherwise, for this window only.
    void FitWhenNotFilling();
    // Status texts: the two fields share the bar by what their texts need, so
    // that the readout and a load's warning show whole wherever both fit.
    void SetStatusText(const wxString& text, int number = 0) override;
    void OnQuit(wxCommandEvent& event);
    void OnSixPointCrossHair(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    // File, Save image...: the image area, as painted, as a PNG file.
    void OnSaveImage(wxCommandEvent& event);
    // File, a recent file: loads it again into the selected pane.
    void OnRecentFile(wxCommandEvent& event);
    // Writes the image area as painted to a PNG file; false after an error box.
    bool SaveImage(const wxString& path);
    // Options, Same range for all slices / for linked panes, Fit to pane: repaint
    // with the new ranges and scales, and keep the choice for the next session.
    void OnViewOption(wxCommandEvent& event);
    // The frame's own client area lies under its two panels; the panes are
    // painted by the main panel's paint handler, which asks for their pixels
    // through the hooks the frame gave it.
    void OnPaint(wxPaintEvent& event);
    // Options, In-plane arrows on |J|: over each pane that shows Jmag, the
    // arrows of the Jx and Jy that two other panes show (cdiViewerArrows.cpp).
    bool ArrowsShown() const;

    // The image area as a repaint draws it, width x height pixels: the
    // button-face colour, then every loaded pane in the order 1 to 6.
    cdiImageArea ComposeImageArea(int width, int height) const;
    // What pane k = 1 ... 6 shows of its volume, from the controls and the zoom.
    cdiPaneView PaneView(int k) const;
    cdiScalarDataset& Volume(int k);
    const cdiScalarDataset& Volume(int k) const;

    // Repaint requests for the whole window, or a rectangle of its client area;
    // they reach the main panel, which paints the panes.
    void RequestRepaint();
    void RequestRepaint(const wxRect& rect);

    wxMessageDialog* errorDialog = nullptr;
    cdivTopPanel* topPanel = nullptr;
    cdivMainPanel* mainPanel = nullptr;
    cdiScalarDataset volume1;
    cdiScalarDataset volume2;
    cdiScalarDataset volume3;
    cdiScalarDataset volume4;
    cdiScalarDataset volume5;
    cdiScalarDataset volume6;

    // The status bar's value readout for voxel (x, y) of pane k's shown slice.
    wxString DescribeVoxel(int k, long long x, long long y) const;

    // The folder File, Open starts in from now on (the main window's working
    // folder, where a run wrote its files).
    void SetStartFolder(const wxString& folder) { startFolder = folder; }
    // The range pane k's colours span now; false when it shows nothing.
    bool PaneRange(int k, double& lo, double& hi) const;
    // Sets pane k's range by hand (lo < hi); ClearPaneRange goes back to the
    // range the options give.
    void SetPaneRange(int k, double lo, double hi);
    void ClearPaneRange(int k);
    // The panes whose range a range set on pane k sets too: with Same range for
    // linked panes, those of its unit; else pane k alone.
    std::vector<int> LinkedPanes(int k) const;
    // Pane k's clip slider moved: linked panes take the same clip. False
    // when pane k has no linked pane.
    bool ClipChanged(int k);
    // Takes a typed range "LOW HIGH" for pane k (empty: its own range again);
    // false after an error box.
    bool TypePaneRange(int k, const wxString& text);
    // Statistics of the region x0 ... x1, y0 ... y1 of the shown slice in pane
    // k and in every other loaded pane: shown in the region window, kept for copying.
    void ShowRegion(int k, long long x0, long long y0, long long x1, long long y1);
    // The region window's table, as copied; empty without a region.
    wxString RegionTable() const { return regionTable; }
    wxDialog* RegionWindow() const { return regionWindow; }
    // Puts the region's table on the clipboard; false when there is none.
    bool CopyRegion();
    // The values along the profile line in pane k and every pane of its unit,
    // in the profile window, kept for copying.
    void ShowProfile(int k);
    wxString ProfileText() const { return profileText; }
    wxDialog* ProfileWindow() const { return profileWindow; }
    // The profile as drawn in its window (an empty image when the font is missing).
    const wxImage& ProfileImage() const { return profileImage; }
    // Options kept between sessions that are active, as the top panel names them.
    wxString KeptOptions() const;

    // Options, Overlay...: asks which pane to draw over which (cdivOverlayDialog).
    void OnOverlay(wxCommandEvent& event);
    // Draws one pane over another (an inactive choice: none) and repaints.
    void SetOverlay(const cdiOverlayChoice& choice);
    const cdiOverlayChoice& Overlay() const { return overlay; }
    // Where pane k's voxels lie in mm, when its file says.
    cdiPaneSpace PaneSpace(int k) const;

    // The folder File, Open starts in: that of the file chosen last, in this
    // session or an earlier one.
    const wxString& LastFolder() const { return lastFolder; }
    wxFileHistory* RecentFiles() const { return recentFiles; }

  private:
    wxFileHistory* recentFiles = nullptr;
    wxMenuItem* recentItem = nullptr;
    wxString lastFolder;
    wxString startFolder;
    // Unit of the values of the file each pane shows, worked out at its load.
    wxString paneUnits[6];
    // A range set by hand (window and level, or typed) for each pane.
    struct HandRange {
        bool set = false;
        double lo = 0.0;
        double hi = 0.0;
    };
    HandRange handRanges[6];
    // Where a NIfTI file's voxels lie in mm, for the readout.
    bool paneHasAffine[6] = {};
    double paneAffine[6][3][4] = {};
    // The pointer's pane and voxel, for the readout after a slice change.
    int pointerPane = 0;
    long long pointerX = 0;
    long long pointerY = 0;
    wxDialog* regionWindow = nullptr;
    wxTextCtrl* regionText = nullptr;
    wxString regionTable;
    wxDialog* profileWindow = nullptr;
    wxStaticBitmap* profileBitmap = nullptr;
    wxString profileText;
    wxImage profileImage;

    // Gives each status field the width its text needs, the readout first.
    void FitStatusFields();
    int statusSecondWidth = 0;
    cdiOverlayChoice overlay;
    // Draws the overlay's pixels over its base pane in the composed area.
    void PlaceOverlay(cdiImageArea& area) const;
    // The overlay's colour bar beside its base pane's.
    void UpdateOverlayBar();

    // Shows the recent files with their paths; the submenu is greyed out while empty.
    void UpdateRecentFiles();
    // Recomputes the region's numbers (after a slice or a load).
    void UpdateRegion();

    // The Options menu's check items, the Zero Level boxes, the last folder and
    // the recent files, read from the settings file (cdiSettingsPath) at start
    // and written there whenever one of them changes.
    void LoadSettings();
    void SaveSettings() const;

    void ShowError(const wxString& message);
    // The arrows' menu item and its handler; the arrows drawn into the image area.
    void AddArrowsOption(wxMenu* menu);
    void DrawArrows(cdiImageArea& area) const;
    // Keys for the panes, unless a text field has the focus.
    void OnCharHook(wxKeyEvent& event);
    // Notes in the captions of panes whose volume lacks the shown slice, and
    // the colour bars.
    void UpdatePaneNotes();
    // What pane k shows before the range options: its own slice range.
    cdiPaneView OwnPaneView(int k) const;
    // Unit of the values of the file shown in pane k, or an empty text.
    wxString Unit(int k) const;
    // The full path chosen in the open dialog, or an empty text when it was cancelled.
    wxString ChooseFile();
    // Shows a load's error boxes (and writes the lines meant for the standard
    // output); false when the load was refused.
    bool ShowOutcome(const cdiLoadOutcome& outcome);
    wxDECLARE_EVENT_TABLE();
};
