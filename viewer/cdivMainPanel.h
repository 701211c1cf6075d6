// The viewer's six image panes with their controls, readouts and pointer handling.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/image.h>
#include <wx/panel.h>
#include <wx/region.h>

#include "cdiPaneImage.h"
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

    // Pointer: crosshair and readouts, zoom in, zoom out, zoom reset.
    void OnMouseMove(wxMouseEvent& event);
    void OnMouseLeftDown(wxMouseEvent& event);
    void OnMouseRightDown(wxMouseEvent& event);
    void OnMouseRightDouble(wxMouseEvent& event);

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
    // Adds a note to the pane's caption (empty: none), e.g. that its volume has
    // no such slice.
    void ShowPaneNote(int k, const wxString& note);
    // Pane k's colour bar over [lo, hi] in the view's mapping; hidden when not shown.
    void ShowColourBar(int k, bool shown, const cdiPaneView& view, double lo, double hi);
    cdivColourBar* ColourBar(int k) const { return colourBars[k - 1]; }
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
    static wxPoint DrawingOrigin(int k);
    // Every pane's size: its picture is drawn within it, and it is the hit area.
    static wxSize PaneSize();
    // The pane whose 256 x 256 hit area holds (x, y), or 0.
    static int PaneAt(int x, int y);
    // Where pane k's voxels are drawn, from the hooks.
    cdiPaneGeometry Geometry(int k) const;

    // The last painted image area (at least 841 x 771 pixels, more when the
    // panel is larger): what lies under the crosshair between repaints.
    const wxImage& GetImageArea() const { return imageArea; }
    // Number of paints so far.
    long GetPaintCount() const { return paintCount; }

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
    wxStaticText* clipValues[6] = {};
    wxString paneFiles[6];
    wxString paneNotes[6];

    void PaneSliderMoved(wxPoint* origin, wxSize* size);
    // The loaded pane with a voxel of its volume under (x, y), or 0.
    int PaneImageAt(int x, int y) const;
    // Recentres on the voxel under (x, y) when it lies in a pane's image,
    // kept inside that volume; returns the pane or 0.
    int Recentre(int x, int y);
    wxString CaptionOf(int k) const;
    void ShowZoom();
    void RequestRepaint();
    // Puts the saved crosshair lines back, as they were painted.
    void RestoreSavedLines(wxDC& dc);
    void SaveLines();
    const wxColour& ImageAreaColour(int x, int y);
    // wxColour allocates on every new value: the saved lines share the colour
    // objects of recently seen colours instead (direct-mapped by colour).
    const wxColour& SharedColour(unsigned char red, unsigned char green, unsigned char blue);

    wxImage imageArea;
    // Where the crosshair may draw: the image area without the controls, for
    // the client size it was made for.
    wxRegion crossHairArea;
    wxSize crossHairAreaSize;
    std::vector<std::uint32_t> colourKeys;
    std::vector<wxColour> colourSlots;
    long paintCount = 0;

    wxDECLARE_EVENT_TABLE();
};
