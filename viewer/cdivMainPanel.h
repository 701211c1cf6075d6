// The viewer's six image panes with their controls, readouts and pointer handling.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/image.h>
#include <wx/panel.h>

#include "cdiImageArea.h"
#include "cdiPaneImage.h"
#include "cdiPaneLayout.h"
#include "cdiViewerGesture.h"
#include "cdiViewerState.h"
#include "cdivPanelHooks.h"

class cdivColourBar;
class wxCheckBox;
class wxRadioButton;
class wxSlider;
class wxStaticText;

class cdivMainPanel : public wxPanel {
  public:
    // hooks: how the panel asks its window for repaints and for the pixels of
    // the image area; without them it repaints its parent and paints the
    // background only.
    cdivMainPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                  long style, const wxString& name, cdivPanelHooks hooks = {});
    ~cdivMainPanel() override;

    // Pane sliders: repaint the pane's rectangle of the viewer window.
    void OnWindow1Scroll(wxCommandEvent& event);
    void OnWindow2Scroll(wxCommandEvent& event);
    void OnWindow3Scroll(wxCommandEvent& event);
    void OnWindow4Scroll(wxCommandEvent& event);
    void OnWindow5Scroll(wxCommandEvent& event);
    void OnWindow6Scroll(wxCommandEvent& event);

    // Pointer: crosshair and readouts, and drags, read by cdiViewerGesture. A
    // left click zooms in, a right click zooms out, a right double click
    // resets zoom and pan; a left drag marks a region (with Ctrl or the
    // ellipse tool: the ellipse in it; with the line tool: a profile line), a
    // right drag sets window and level, a middle drag or a left drag with
    // Shift pans.
    void OnMouseMove(wxMouseEvent& event);
    void OnMouseLeftDown(wxMouseEvent& event);
    void OnMouseLeftUp(wxMouseEvent& event);
    void OnMouseRightDown(wxMouseEvent& event);
    void OnMouseRightUp(wxMouseEvent& event);
    void OnMouseRightDouble(wxMouseEvent& event);
    void OnMouseMiddleDown(wxMouseEvent& event);
    void OnMouseMiddleUp(wxMouseEvent& event);
    void OnMouseLeave(wxMouseEvent& event);
    // The panes follow the panel's size.
    void OnSize(wxSizeEvent& event);

    // Zero Level boxes: repaint the pane's rectangle, like the pane sliders.
    void OnZeroLevelClick(wxCommandEvent& event);
    // Wheel over the panel: steps the slice.
    void OnMouseWheel(wxMouseEvent& event);

    // Keys of the panes: Page Up/Down and Home/End step the slice, + and -
    // zoom about the pointer, Escape resets the zoom. False for other keys.
    bool HandlePaneKey(int keyCode);
    // Zoom in (+1) or out (-1) one step about the voxel under (x, y) when it
    // lies inside a pane's image, otherwise about the current centre.
    void ZoomAbout(int x, int y, int step);

    // Draws the image area, composed by the window through the hooks.
    void OnPaint(wxPaintEvent& event);

    // Load bookkeeping: which panes hold a volume, and whether a load has set
    // the slice range yet.
    bool IsPaneLoaded(int k) const { return (loadedPanes >> (k - 1)) & 1u; }
    std::uint8_t LoadedPanes() const { return loadedPanes; }
    void MarkPaneLoaded(int k);
    char SliceRangeSet() const { return sliceRangeSet; }
    void MarkSliceRangeSet() { sliceRangeSet = 'y'; }

    // The pane whose Select button is on (the next load's target), or 0.
    int SelectedPane() const;
    void SelectPane(int k);
    // Captions the pane with the file it shows.
    void ShowPaneFile(int k, const wxString& path);
    // A note drawn in the pane (empty: none), e.g. that its volume has no such
    // slice; the caption keeps the file's name.
    void ShowPaneNote(int k, const wxString& note);
    wxString PaneNote(int k) const { return k >= 1 && k <= 6 ? paneNotes[k - 1] : wxString(); }
    // Pane k's colour bar over [lo, hi] in the view's mapping, the unit after
    // its high end, and the clip level in data units beside the slider;
    // hidden when not shown.
    void ShowColourBar(int k, bool shown, const cdiPaneView& view, double lo, double hi,
                       const wxString& unit = wxString());

    cdivColourBar* ColourBar(int k) const { return colourBars[k - 1]; }
    // The colour bar of a volume drawn over pane k (the overlay pane's range
    // and unit), beside pane k's own bar; k = 0 hides it.
    void ShowOverlayBar(int k, int overlayPane, const cdiPaneView& view, double lo, double hi,
                        const wxString& unit = wxString());
    cdivColourBar* OverlayBar() const { return overlayBar; }
    int OverlayBarPane() const { return overlayBarPane; }
    // The clip level's number beside pane k's slider.
    wxStaticText* ClipValue(int k) const { return clipValues[k - 1]; }
    // The path of the file pane k shows, or an empty text.
    wxString PaneFile(int k) const { return k >= 1 && k <= 6 ? paneFiles[k - 1] : wxString(); }
    // The pane's clip level and mapping, from its slider and Zero Level box.
    int ClipLevel(int k) const;
    cdiPaneMapping Mapping(int k) const;

    // Pane k = 1 ... 6: its controls, drawing origin and hit area.
    wxCheckBox* ZeroLevelCheck(int k) const;
    wxRadioButton* SelectRadio(int k) const;
    wxSlider* WinSlider(int k) const;
    wxStaticText* ImageLabel(int k) const;
    wxPoint DrawingOrigin(int k) const;
    // Every pane's size: its picture is drawn within it, and it is the hit area.
    wxSize PaneSize() const;
    const cdiPaneLayout& Layout() const { return layout; }
    // The pane whose square holds (x, y), or 0.
    int PaneAt(int x, int y) const;
    // Where pane k's voxels are drawn, from the hooks.
    cdiPaneGeometry Geometry(int k) const;

    // The last painted image area, overlays included (the client size, at
    // least the panes' area).
    const wxImage& GetImageArea() const { return imageArea; }
    // Number of paints so far.
    long GetPaintCount() const { return paintCount; }
    // The panes' pixels must be composed anew at the next paint (a view changed).
    void InvalidateImage() { baseValid = false; }
    // The pointer's pane and voxel for the crosshair; pane 0: none.
    int PointerPane() const { return pointerPane; }
    long long PointerX() const { return pointerX; }
    long long PointerY() const { return pointerY; }
    void SetPointer(int k, long long x, long long y);
    // The view's state (panes, zoom, crosshair, region, line), brought up to
    // date with the loaded panes and the process-wide zoom first.
    const cdiViewerState& ViewState() const;
    // Pane k got a new volume: the zoom centres on its middle.
    void VolumeLoaded(int k);
    // What a plain left drag draws: a rectangle, an ellipse or a profile line.
    void SetLeftTool(cdiLeftTool tool) { gesture.SetLeftTool(tool); }
    cdiLeftTool LeftTool() const { return gesture.LeftTool(); }
    // The profile line dragged last, in pane LinePane()'s voxels.
    void SetLine(int k, const cdiVoxelLine& line);
    // Says whether the panes are matched by position or by index.
    void ShowMatching();
    // The region dragged last, drawn in every pane; pane 0: none.
    struct Region {
        int pane = 0;
        long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool ellipse = false;
    };
    const Region& CurrentRegion() const { return region; }
    void SetRegion(const Region& chosen);
    // The image area as on screen (panes, overlays, texts in empty panes) with
    // the captions, colour bars, units and slice drawn in: what Save image writes.
    wxImage Snapshot(const wxString& sliceText);
    // Draws the texts the paint puts over the panes: how to load a file into
    // an empty pane, a pane's note.
    void DrawPaneTexts(wxDC& dc) const;
    wxCheckBox* zeroLevelCheck1 = nullptr;
    wxCheckBox* zeroLevelCheck2 = nullptr;
    wxCheckBox* zeroLevelCheck3 = nullptr;
    wxCheckBox* zeroLevelCheck4 = nullptr;
    wxCheckBox* zeroLevelCheck5 = nullptr;
    wxCheckBox* zeroLevelCheck6 = nullptr;
    wxRadioButton* selectRadio1 = nullptr;
    wxRadioButton* selectRadio2 = nullptr;
    wxRadioButton* selectRadio3 = nullptr;
    wxRadioButton* selectRadio4 = nullptr;
    wxRadioButton* selectRadio5 = nullptr;
    wxRadioButton* selectRadio6 = nullptr;
    wxSlider* winSlider1 = nullptr;
    wxSlider* winSlider2 = nullptr;
    wxSlider* winSlider3 = nullptr;
    wxSlider* winSlider4 = nullptr;
    wxSlider* winSlider5 = nullptr;
    wxSlider* winSlider6 = nullptr;
    wxStaticText* imageLabel1 = nullptr;
    wxStaticText* imageLabel2 = nullptr;
    wxStaticText* imageLabel3 = nullptr;
    wxStaticText* imageLabel4 = nullptr;
    wxStaticText* imageLabel5 = nullptr;
    wxStaticText* imageLabel6 = nullptr;
    wxStaticText* fovXValue = nullptr;
    wxStaticText* fovYValue = nullptr;
    wxStaticText* globalXValue = nullptr;
    wxStaticText* globalYValue = nullptr;
    wxStaticText* fovXLabel = nullptr;
    wxStaticText* fovYLabel = nullptr;
    wxStaticText* globalXLabel = nullptr;
    wxStaticText* globalYLabel = nullptr;
    wxStaticText* zoomLabel = nullptr;
    wxStaticText* zoomValue = nullptr;
    wxStaticText* matchValue = nullptr;
    wxStaticText* spareXValue = nullptr;
    wxStaticText* spareYValue = nullptr;
    wxPoint* paneOrigin1 = nullptr;
    wxPoint* paneOrigin2 = nullptr;
    wxPoint* paneOrigin3 = nullptr;
    wxPoint* paneOrigin4 = nullptr;
    wxPoint* paneOrigin5 = nullptr;
    wxPoint* paneOrigin6 = nullptr;
    wxSize* paneSize1 = nullptr;
    wxSize* paneSize2 = nullptr;
    wxSize* paneSize3 = nullptr;
    wxSize* paneSize4 = nullptr;
    wxSize* paneSize5 = nullptr;
    wxSize* paneSize6 = nullptr;

  private:
    std::uint8_t loadedPanes = 0;
    char sliceRangeSet = 'n';
    cdivPanelHooks hooks;
    cdivColourBar* colourBars[6] = {};
    cdivColourBar* overlayBar = nullptr;
    int overlayBarPane = 0;
    int overlayBarSource = 0;
    // Pane k's caption row: its caption, its colour bar and the overlay's.
    void PlaceCaptionRow(int k);
    wxStaticText* clipValues[6] = {};
    wxString paneFiles[6];
    wxString paneNotes[6];
    cdiPaneLayout layout{cdiPaneLayout::ReferenceSide};

    // Places every control for the current pane side.
    void Relayout();
    // The pane and voxel under (x, y) of a loaded pane's picture; false when none.
    bool VoxelUnder(int x, int y, int& pane, long long& column, long long& row) const;
    // Keeps the pan where some voxel stays in view, then repaints.
    void PanBy(int dx, int dy);
    // Acts on one step of a gesture.
    void Apply(const cdiGestureStep& step);
    // Writes the state's zoom and pan to the process-wide values the panes are drawn by.
    void PushView();

    void PaneSliderMoved(wxPoint* origin, wxSize* size);
    // Pane k's clip slider moved.
    void ClipMoved(int k);
    // The loaded pane with a voxel of its volume under (x, y), or 0.
    int PaneImageAt(int x, int y) const;
    wxString CaptionOf(int k) const;
    void ShowZoom();
    void RequestRepaint();
    // The panes' pixels with the crosshair and the region drawn over them.
    cdiImageArea WithOverlay(const cdiImageArea& base) const;

    // The panes as composed last, without the overlay: reused while only the
    // pointer moves.
    cdiImageArea base;
    bool baseValid = false;
    wxImage imageArea;
    long paintCount = 0;
    int pointerPane = 0;
    long long pointerX = 0;
    long long pointerY = 0;
    Region region;
    // The gesture in progress and what it started from.
    cdiViewerGesture gesture;
    mutable cdiViewerState state;
    int dragPane = 0;
    long long dragVoxelX = 0;
    long long dragVoxelY = 0;
    double dragLo = 0.0;
    double dragHi = 0.0;

    wxDECLARE_EVENT_TABLE();
};
