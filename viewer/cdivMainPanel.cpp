// The viewer's six image panes with their controls, readouts and pointer handling.
#include "cdivMainPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <wx/bitmap.h>
#include <wx/checkbox.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "cdiDisplayRange.h"
#include "cdiPaneNames.h"
#include "cdiPaneOverlay.h"
#include "cdivColourBar.h"
#include "cdivGlobals.h"

namespace {

// Below a pane: the Zero Level box and the clip slider with its value, then
// the Select button and the range fields.
constexpr int ControlRowHeight = 22;
// The pixels between a pane's bottom edge and its row of controls.
constexpr int ControlGap = 2;
// The slider's offset from the pane's left edge, leaving room for the Zero Level box.
constexpr int SliderLeft = 95;
constexpr int ClipValueWidth = 70;
// Captions take the left of the row above their pane, colour bars the right.
constexpr int CaptionRowHeight = 16;
// Between a caption and its colour bar, and between two bars.
constexpr int BarGap = 4;
// Between a readout label and its value; between pairs it is used as a multiple (see Relayout).
constexpr int ReadoutGap = 4;

// Where the repaint rectangles of the pane sliders assume the main panel lies
// in the viewer window.
const wxPoint AssumedPanelPosition(1, 28);

wxString Number(long long value)
{
    return wxString::Format("%lld", value);
}

// Three significant digits, as the colour bar's numbers use.
wxString Value(double value)
{
    return wxString::Format("%.3g", value);
}

// Moving a control costs a relayout on GTK: only when its place changes.
void Place(wxWindow* control, const wxRect& rect)
{
    if (control->GetRect() != rect)
        control->SetSize(rect);
}

// Setting a label costs a relayout on GTK: only when the text changes.
void ShowText(wxStaticText* text, const wxString& value)
{
    if (text->GetLabel() != value)
        text->SetLabel(value);
}

// Drawn, centred and grey, in every unloaded pane by DrawPaneTexts.
const char* const EmptyPaneHint[] = {"No file loaded:", "File, Open (Alt-O)",
                                     "or drop a file here"};

} // namespace

// Every control is created at a fixed place, and Relayout then moves each to its place in the
// layout. The hooks connect the panel to its window for volumes, geometry, ranges and repaints;
// any hook may be empty.
cdivMainPanel::cdivMainPanel(wxWindow* parent, wxWindowID, const wxPoint& pos, const wxSize& size,
                             long style, const wxString& name, cdivPanelHooks panelHooks)
    : wxPanel(parent, wxID_ANY, pos, size, style, name), hooks(std::move(panelHooks))
{
    // The paint handler fills every pixel through a buffer: no background erase.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // A bit mask of loaded panes: bit k - 1 is set for pane k by MarkPaneLoaded, and nothing here
    // clears it.
    loadedPanes = 0;

    const wxSize checkSize = wxDefaultSize;
    // These places are only the first ones: Relayout moves every box, button and slider.
    zeroLevelCheck1 = new wxCheckBox(this, wxID_ANY, "Zero Level", wxPoint(2, 280), checkSize);
    zeroLevelCheck2 = new wxCheckBox(this, wxID_ANY, "Zero Level", wxPoint(272, 280), checkSize);
    zeroLevelCheck3 = new wxCheckBox(this, wxID_ANY, "Zero Level", wxPoint(542, 280), checkSize);
    zeroLevelCheck4 = new wxCheckBox(this, wxID_ANY, "Zero Level", wxPoint(2, 600), checkSize);
    zeroLevelCheck5 = new wxCheckBox(this, wxID_ANY, "Zero Level", wxPoint(272, 600), checkSize);
    zeroLevelCheck6 = new wxCheckBox(this, wxID_ANY, "Zero Level", wxPoint(542, 600), checkSize);

    // Created one after another, the six form one group with exactly one on.
    const wxSize radioSize = wxDefaultSize;
    selectRadio1 =
        new wxRadioButton(this, wxID_ANY, "Select", wxPoint(2, 300), radioSize, wxRB_GROUP);
    selectRadio2 = new wxRadioButton(this, wxID_ANY, "Select", wxPoint(272, 300), radioSize);
    selectRadio3 = new wxRadioButton(this, wxID_ANY, "Select", wxPoint(542, 300), radioSize);
    selectRadio4 = new wxRadioButton(this, wxID_ANY, "Select", wxPoint(1, 620), radioSize);
    selectRadio5 = new wxRadioButton(this, wxID_ANY, "Select", wxPoint(272, 620), radioSize);
    selectRadio6 = new wxRadioButton(this, wxID_ANY, "Select", wxPoint(542, 620), radioSize);
    // Pane 1 starts selected, so SelectedPane returns 1 until another button is chosen.
    selectRadio1->SetValue(true);

    const wxSize sliderSize(120, -1);
    // The range is 1 to 255, starting at 255, the level ShowColourBar gives a view it draws
    // unclipped.
    winSlider1 = new wxSlider(this, ID_WIN_1_SLIDER, 255, 1, 255, wxPoint(100, 280), sliderSize,
                              wxSL_HORIZONTAL);
    winSlider2 = new wxSlider(this, ID_WIN_2_SLIDER, 255, 1, 255, wxPoint(370, 280), sliderSize,
                              wxSL_HORIZONTAL);
    winSlider3 = new wxSlider(this, ID_WIN_3_SLIDER, 255, 1, 255, wxPoint(640, 280), sliderSize,
                              wxSL_HORIZONTAL);
    winSlider4 = new wxSlider(this, ID_WIN_4_SLIDER, 255, 1, 255, wxPoint(100, 600), sliderSize,
                              wxSL_HORIZONTAL);
    winSlider5 = new wxSlider(this, ID_WIN_5_SLIDER, 255, 1, 255, wxPoint(370, 600), sliderSize,
                              wxSL_HORIZONTAL);
    winSlider6 = new wxSlider(this, ID_WIN_6_SLIDER, 255, 1, 255, wxPoint(640, 600), sliderSize,
                              wxSL_HORIZONTAL);
    // Each slider's identifier routes to its own handler, and each handler calls ClipMoved with
    // its pane number.
    Bind(wxEVT_SLIDER, &cdivMainPanel::OnWindow1Scroll, this, ID_WIN_1_SLIDER);
    Bind(wxEVT_SLIDER, &cdivMainPanel::OnWindow2Scroll, this, ID_WIN_2_SLIDER);
    Bind(wxEVT_SLIDER, &cdivMainPanel::OnWindow3Scroll, this, ID_WIN_3_SLIDER);
    Bind(wxEVT_SLIDER, &cdivMainPanel::OnWindow4Scroll, this, ID_WIN_4_SLIDER);
    Bind(wxEVT_SLIDER, &cdivMainPanel::OnWindow5Scroll, this, ID_WIN_5_SLIDER);
    Bind(wxEVT_SLIDER, &cdivMainPanel::OnWindow6Scroll, this, ID_WIN_6_SLIDER);
    // The six boxes share one handler, which finds the pane from the event's object.
    for (int k = 1; k <= 6; ++k)
        ZeroLevelCheck(k)->Bind(wxEVT_CHECKBOX, &cdivMainPanel::OnZeroLevelClick, this);

    // Cut at the start, so that the file name stays in view; the tooltip has the path.
    const long captionStyle = wxST_ELLIPSIZE_START | wxST_NO_AUTORESIZE;
    imageLabel1 =
        new wxStaticText(this, wxID_ANY, "Image 1", wxDefaultPosition, wxDefaultSize, captionStyle);
    imageLabel2 =
        new wxStaticText(this, wxID_ANY, "Image 2", wxDefaultPosition, wxDefaultSize, captionStyle);
    imageLabel3 =
        new wxStaticText(this, wxID_ANY, "Image 3", wxDefaultPosition, wxDefaultSize, captionStyle);
    imageLabel4 =
        new wxStaticText(this, wxID_ANY, "Image 4", wxDefaultPosition, wxDefaultSize, captionStyle);
    imageLabel5 =
        new wxStaticText(this, wxID_ANY, "Image 5", wxDefaultPosition, wxDefaultSize, captionStyle);
    imageLabel6 =
        new wxStaticText(this, wxID_ANY, "Image 6", wxDefaultPosition, wxDefaultSize, captionStyle);
    for (int k = 1; k <= 6; ++k) {
        colourBars[k - 1] = new cdivColourBar(this, wxDefaultPosition, wxSize(100, 18));
        // The numbers and unit in the clip value's smaller font: whole beside
        // the file's name even in the smallest window.
        colourBars[k - 1]->SetFont(colourBars[k - 1]->GetFont().Smaller());
        // Cut with "…" where a small pane leaves it too little room: "≤8.31" for
        // 8.31e+05 would read as another number.
        clipValues[k - 1] =
            new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxSize(ClipValueWidth, -1),
                             wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
        clipValues[k - 1]->SetFont(clipValues[k - 1]->GetFont().Smaller());
        // A click on the bar asks for the range to draw.
        colourBars[k - 1]->Bind(wxEVT_LEFT_DOWN, [this, k](wxMouseEvent&) {
            if (hooks.askPaneRange)
                hooks.askPaneRange(k);
        });
    }

    // A volume drawn over a pane shows its colours beside the pane's own.
    overlayBar = new cdivColourBar(this, wxDefaultPosition, wxSize(100, 18));
    overlayBar->SetFont(overlayBar->GetFont().Smaller());
    overlayBar->Hide();
    overlayBar->SetToolTip("The colours of the volume drawn over this pane (Options, Overlay). "
                           "Click to type its range.");
    overlayBar->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
        // overlayBarSource is the pane whose volume is drawn over, so the click asks for that
        // volume's range, not the range of the pane under it. It is 0 while no overlay is shown.
        if (hooks.askPaneRange && overlayBarSource != 0)
            hooks.askPaneRange(overlayBarSource);
    });

    // The readouts of the pointer share one row under all six panes.
    fovXLabel = new wxStaticText(this, wxID_ANY, "FOV X:");
    fovXValue = new wxStaticText(this, wxID_ANY, "X");
    fovYLabel = new wxStaticText(this, wxID_ANY, "FOV Y:");
    fovYValue = new wxStaticText(this, wxID_ANY, "Y");
    globalXLabel = new wxStaticText(this, wxID_ANY, "Global X:");
    globalXValue = new wxStaticText(this, wxID_ANY, "X");
    globalYLabel = new wxStaticText(this, wxID_ANY, "Global Y:");
    globalYValue = new wxStaticText(this, wxID_ANY, "Y");
    zoomLabel = new wxStaticText(this, wxID_ANY, "Zoom:");
    zoomValue = new wxStaticText(this, wxID_ANY, "1");
    // Whether the panes are matched by position or by index, after the zoom.
    matchValue = new wxStaticText(this, wxID_ANY, "");
    matchValue->SetToolTip("Whether the panes are matched by position in mm or by voxel index");
    // Kept for the window's older callers; they carry no information and stay hidden.
    spareXValue = new wxStaticText(this, wxID_ANY, "X");
    spareYValue = new wxStaticText(this, wxID_ANY, "Y");
    spareXValue->Hide();
    spareYValue->Hide();

    // These are filled by Relayout in window coordinates (pane place plus AssumedPanelPosition)
    // and freed in the destructor. ClipMoved and OnZeroLevelClick pass them to PaneSliderMoved as
    // repaint rectangles.
    paneOrigin1 = new wxPoint;
    paneOrigin2 = new wxPoint;
    paneOrigin3 = new wxPoint;
    paneOrigin4 = new wxPoint;
    paneOrigin5 = new wxPoint;
    paneOrigin6 = new wxPoint;
    paneSize1 = new wxSize;
    paneSize2 = new wxSize;
    paneSize3 = new wxSize;
    paneSize4 = new wxSize;
    paneSize5 = new wxSize;
    paneSize6 = new wxSize;
    sliceRangeSet = 'n';

    // Every control says what it does.
    for (int k = 1; k <= 6; ++k) {
        ZeroLevelCheck(k)->SetToolTip("Draw the pane white at 0, red above and blue below "
                                      "(for signed values such as Jz)");
        SelectRadio(k)->SetToolTip("The next file opened goes into this pane");
        WinSlider(k)->SetToolTip("Clip level: values beyond the number at the right share the "
                                 "brightest colour");
        clipValues[k - 1]->SetToolTip("The clip level in the data's units");
        ImageLabel(k)->SetToolTip("The file this pane shows");
        colourBars[k - 1]->SetToolTip("The colours of the pane's values, from the lowest to the "
                                      "highest drawn. Click to type the range; or drag over the "
                                      "pane with the right button (window and level).");
    }
    for (wxStaticText* text : {fovXLabel, fovXValue, fovYLabel, fovYValue})
        text->SetToolTip("Pointer position in voxels from the pane's edge");
    for (wxStaticText* text : {globalXLabel, globalXValue, globalYLabel, globalYValue})
        text->SetToolTip("Voxel column and row under the pointer, counted from 0");
    // The panes themselves have no tooltip: it would cover the picture. The
    // zoom readout says what the pointer does over them.
    for (wxStaticText* text : {zoomLabel, zoomValue})
        text->SetToolTip("Over the panes: click to zoom in, right click to zoom out, right "
                         "double click to reset; drag for region statistics, right drag for "
                         "window and level, middle drag or Shift drag to pan, wheel for the "
                         "slice.");

    const wxSize client = GetClientSize();
    // The pane side is chosen to fit the client size, and Relayout then places every control for
    // it.
    layout = cdiPaneLayout(cdiPaneLayout::SideFor(client.x, client.y), client.x);
    Relayout();
    // Bound after the first Relayout, so later resizes go through OnSize.
    Bind(wxEVT_SIZE, &cdivMainPanel::OnSize, this);
}

// Only the twelve points and sizes are freed here; the child controls belong to the panel as their
// wxWidgets parent.
cdivMainPanel::~cdivMainPanel()
{
    delete paneOrigin1;
    delete paneOrigin2;
    delete paneOrigin3;
    delete paneOrigin4;
    delete paneOrigin5;
    delete paneOrigin6;
    delete paneSize1;
    delete paneSize2;
    delete paneSize3;
    delete paneSize4;
    delete paneSize5;
    delete paneSize6;
}

// Every pane's controls are placed relative to DrawingOrigin, then the readout row is laid out.
// The matching text comes last because its form depends on where the row ends.
void cdivMainPanel::Relayout()
{
    const int side = layout.Side();
    wxPoint* const origins[] = {paneOrigin1, paneOrigin2, paneOrigin3,
                                paneOrigin4, paneOrigin5, paneOrigin6};
    wxSize* const sizes[] = {paneSize1, paneSize2, paneSize3, paneSize4, paneSize5, paneSize6};
    for (int k = 1; k <= 6; ++k) {
        const wxPoint o = DrawingOrigin(k);
        const int below = o.y + side + ControlGap;
        ZeroLevelCheck(k)->Move(o.x - 3, below);
        // The clip value beside its slider, or on small panes in the row
        // below, after the Select button, so that it never reaches the next pane.
        // The controls may use the column's spare width beside the pane.
        const int column = layout.ColumnWidth();
        // The clip value goes beside the slider only when the slider keeps at least 60 pixels. For
        // a column of 300, 300 - 95 - 70 - 2 = 133, so the value sits at o.x + 95 + 133 + 2. For a
        // column of 200 the figure is 33, so the slider takes 105 and the value drops to the next
        // row.
        const bool roomBeside = column - SliderLeft - ClipValueWidth - 2 >= 60;
        const int sliderWidth =
            roomBeside ? column - SliderLeft - ClipValueWidth - 2 : column - SliderLeft;
        WinSlider(k)->SetSize(o.x + SliderLeft, below, sliderWidth, -1);
        // As tall as its text.
        const int clipHeight = clipValues[k - 1]->GetBestSize().y + 2;
        if (roomBeside)
            clipValues[k - 1]->SetSize(o.x + SliderLeft + sliderWidth + 2, below + 3,
                                       ClipValueWidth, clipHeight);
        else
            clipValues[k - 1]->SetSize(o.x + SliderLeft, below + ControlRowHeight + 3,
                                       std::min(ClipValueWidth, column - SliderLeft), clipHeight);
        // Pane 4's button sits one pixel further left, as in the constructor.
        SelectRadio(k)->Move(o.x - 3 - (k == 4 ? 1 : 0), below + ControlRowHeight);
        // The caption as tall as its text needs, ending just above the pane.
        PlaceCaptionRow(k);
        *origins[k - 1] = o + AssumedPanelPosition;
        *sizes[k - 1] = wxSize(side, side);
    }
    // The readouts, one after another, each value leaving room for a sign and five digits.
    const int top = layout.ReadoutTop() + 4;
    // Every value gets the width of "-00000" in the panel's font, whatever it shows now.
    const int valueWidth = GetTextExtent("-00000").x;
    // Wide gaps between the pairs where the row has room for them and the
    // matching's short form, else narrow ones.
    const int room =
        GetClientSize().x - cdiPaneLayout::Margin - matchValue->GetTextExtent("Matched by index").x;
    int x = 0;
    // First the pairs are laid out with gaps of three ReadoutGaps. If the row then passes room, it
    // is laid out again with single gaps; if even that is too wide, the narrow layout stays.
    for (int gaps : {3, 1}) {
        x = cdiPaneLayout::Margin;
        for (std::pair<wxStaticText*, wxStaticText*> pair :
             {std::make_pair(fovXLabel, fovXValue), std::make_pair(fovYLabel, fovYValue),
              std::make_pair(globalXLabel, globalXValue),
              std::make_pair(globalYLabel, globalYValue), std::make_pair(zoomLabel, zoomValue)}) {
            pair.first->Move(x, top);
            // A label's own width comes from its rect after the Move, so each value follows its
            // label.
            x = pair.first->GetRect().GetRight() + 1 + ReadoutGap;
            pair.second->Move(x, top);
            x += valueWidth + gaps * ReadoutGap;
        }
        if (x <= room)
            break;
    }
    // ShowMatching measures its room from matchValue's place, so this Move must come first.
    matchValue->Move(x, top);
    ShowMatching();
    InvalidateImage();
}

// The layout is rebuilt only when the side or the column width changes; any other resize just
// repaints. Skip lets the parent see the size event too.
void cdivMainPanel::OnSize(wxSizeEvent& event)
{
    const wxSize client = GetClientSize();
    const int side = cdiPaneLayout::SideFor(client.x, client.y);
    const cdiPaneLayout sized(side, client.x);
    if (side != layout.Side() || sized.ColumnWidth() != layout.ColumnWidth()) {
        layout = sized;
        Relayout();
        // The panes' views depend on their size: colour bars and notes too.
        if (hooks.requestRepaint)
            hooks.requestRepaint();
    }
    InvalidateImage();
    Refresh(false);
    event.Skip();
}

wxCheckBox* cdivMainPanel::ZeroLevelCheck(int k) const
{
    wxCheckBox* const checks[] = {zeroLevelCheck1, zeroLevelCheck2, zeroLevelCheck3,
                                  zeroLevelCheck4, zeroLevelCheck5, zeroLevelCheck6};
    // The accessors return nullptr outside 1 to 6, and callers such as ClipLevel and Mapping
    // dereference the result, so k must be in range.
    return k >= 1 && k <= 6 ? checks[k - 1] : nullptr;
}

wxRadioButton* cdivMainPanel::SelectRadio(int k) const
{
    wxRadioButton* const radios[] = {selectRadio1, selectRadio2, selectRadio3,
                                     selectRadio4, selectRadio5, selectRadio6};
    return k >= 1 && k <= 6 ? radios[k - 1] : nullptr;
}

wxSlider* cdivMainPanel::WinSlider(int k) const
{
    wxSlider* const sliders[] = {winSlider1, winSlider2, winSlider3,
                                 winSlider4, winSlider5, winSlider6};
    return k >= 1 && k <= 6 ? sliders[k - 1] : nullptr;
}

wxStaticText* cdivMainPanel::ImageLabel(int k) const
{
    wxStaticText* const labels[] = {imageLabel1, imageLabel2, imageLabel3,
                                    imageLabel4, imageLabel5, imageLabel6};
    return k >= 1 && k <= 6 ? labels[k - 1] : nullptr;
}

void cdivMainPanel::MarkPaneLoaded(int k)
{
    // Numbers outside 1 to 6 are ignored. For k = 3, bit 2 (value 4) is set.
    if (k >= 1 && k <= 6)
        loadedPanes = static_cast<std::uint8_t>(loadedPanes | (1u << (k - 1)));
}

int cdivMainPanel::SelectedPane() const
{
    // The first pane whose button is on; 0 if none is.
    for (int k = 1; k <= 6; ++k)
        if (SelectRadio(k)->GetValue())
            return k;
    return 0;
}

void cdivMainPanel::SelectPane(int k)
{
    if (wxRadioButton* radio = SelectRadio(k))
        radio->SetValue(true);
}

void cdivMainPanel::ShowPaneFile(int k, const wxString& path)
{
    if (k < 1 || k > 6)
        return;
    // Every caption is worked out again because telling two panes with the same file name apart
    // depends on all six paths. Only captions that change are set and placed again.
    paneFiles[k - 1] = path;
    ImageLabel(k)->SetToolTip(path);
    // Another pane's caption may need its folder now, or no longer.
    for (int pane = 1; pane <= 6; ++pane) {
        // As text: an "&" in a path is no mnemonic.
        const wxString caption = CaptionOf(pane);
        if (ImageLabel(pane)->GetLabelText() != caption) {
            ImageLabel(pane)->SetLabelText(caption);
            PlaceCaptionRow(pane);
        }
    }
}

void cdivMainPanel::ShowPaneNote(int k, const wxString& note)
{
    // An unchanged note causes no repaint.
    if (k < 1 || k > 6 || paneNotes[k - 1] == note)
        return;
    paneNotes[k - 1] = note;
    InvalidateImage();
    Refresh(false);
}

wxString cdivMainPanel::CaptionOf(int k) const
{
    // The file's name, with folders where another pane shows a file of that
    // name; its full path is the caption's tooltip.
    if (paneFiles[k - 1].empty())
        return wxString::Format("Image %d", k);
    // All six paths, empty ones included, go to cdiPaneNames in Unix form and UTF-8. It returns
    // one name per pane, and entry k - 1 is this pane's.
    std::vector<std::string> paths;
    for (const wxString& file : paneFiles)
        paths.push_back(std::string(wxFileName(file).GetFullPath(wxPATH_UNIX).utf8_str()));
    return wxString::FromUTF8(cdiPaneNames(paths)[static_cast<std::size_t>(k - 1)].c_str());
}

void cdivMainPanel::ShowColourBar(int k, bool shown, const cdiPaneView& view, double lo, double hi,
                                  const wxString& unit)
{
    // Pane numbers outside 1 to 6 are ignored.
    if (k < 1 || k > 6)
        return;
    // The bar spans what the colours span: the clip ends the scale.
    double low = lo;
    double high = hi;
    // ClippedRange narrows lo..hi to the span the clip level leaves; low and high start as lo and
    // hi. The bar is then drawn over that span with an unclipped view, so its ends are the clipped
    // range.
    cdiPaneImage::ClippedRange(view, lo, hi, low, high);
    cdiPaneView unclipped = view;
    unclipped.clipLevel = 255;
    colourBars[k - 1]->ShowRange(shown, unclipped, low, high, unit);
    PlaceCaptionRow(k);
    // The clip value is shown and hidden with its bar.
    clipValues[k - 1]->Show(shown);
    if (!shown)
        return;
    // The clip level as a value: "≤ 109" (zero level: "|v| ≤ 109").
    const double clip = cdiPaneImage::ClipValue(view, lo, hi);
    ShowText(
        clipValues[k - 1],
        wxString::FromUTF8(view.mapping == cdiPaneMapping::ZeroLevel ? "|v|\u2264" : "\u2264") +
            Value(clip));
}

int cdivMainPanel::ClipLevel(int k) const
{
    // The slider's raw level, 1 to 255.
    return WinSlider(k)->GetValue();
}

cdiPaneMapping cdivMainPanel::Mapping(int k) const
{
    return ZeroLevelCheck(k)->IsChecked() ? cdiPaneMapping::ZeroLevel : cdiPaneMapping::Grey;
}

wxPoint cdivMainPanel::DrawingOrigin(int k) const
{
    return wxPoint(layout.Left(k), layout.Top(k));
}

wxSize cdivMainPanel::PaneSize() const
{
    return wxSize(layout.Side(), layout.Side());
}

// The window's geometry hook is used when set. Otherwise a geometry is built from the pane side,
// the volume size (0 x 0 without its hook), and the process-wide zoom, centre and pan.
cdiPaneGeometry cdivMainPanel::Geometry(int k) const
{
    if (hooks.paneGeometry)
        return hooks.paneGeometry(k);
    const wxSize volume = hooks.paneVolumeSize ? hooks.paneVolumeSize(k) : wxSize(0, 0);
    return cdiPaneGeometry(layout.Side(), layout.Side(), volume.x, volume.y, false, ZoomFactor,
                           ZoomCenterX, ZoomCenterY, cdiPaneLayout::ReferenceSide, PanX, PanY);
}

int cdivMainPanel::PaneAt(int x, int y) const
{
    return layout.PaneAt(x, y);
}

void cdivMainPanel::PaneSliderMoved(wxPoint* origin, wxSize* size)
{
    // The rectangles assume the panel at AssumedPanelPosition in the viewer
    // window; shift them to where the layout really put it so that the whole
    // pane is repainted.
    InvalidateImage();
    // The stored rectangle assumes the panel at AssumedPanelPosition. For a panel really at (1,
    // 50), the rectangle moves by (0, 22).
    const wxRect rect(*origin + (GetPosition() - AssumedPanelPosition), *size);
    if (hooks.requestRepaintRect)
        hooks.requestRepaintRect(rect);
    else
        GetParent()->RefreshRect(rect, true);
}

void cdivMainPanel::ClipMoved(int k)
{
    wxPoint* const origins[] = {paneOrigin1, paneOrigin2, paneOrigin3,
                                paneOrigin4, paneOrigin5, paneOrigin6};
    wxSize* const sizes[] = {paneSize1, paneSize2, paneSize3, paneSize4, paneSize5, paneSize6};
    // Linked panes take the same clip: the window repaints them all.
    if (hooks.clipChanged && hooks.clipChanged(k))
        return;
    PaneSliderMoved(origins[k - 1], sizes[k - 1]);
}

void cdivMainPanel::OnZeroLevelClick(wxCommandEvent& event)
{
    wxPoint* const origins[] = {paneOrigin1, paneOrigin2, paneOrigin3,
                                paneOrigin4, paneOrigin5, paneOrigin6};
    wxSize* const sizes[] = {paneSize1, paneSize2, paneSize3, paneSize4, paneSize5, paneSize6};
    for (int k = 1; k <= 6; ++k)
        if (event.GetEventObject() == ZeroLevelCheck(k))
            PaneSliderMoved(origins[k - 1], sizes[k - 1]);
}

void cdivMainPanel::OnWindow1Scroll(wxCommandEvent&)
{
    ClipMoved(1);
}
void cdivMainPanel::OnWindow2Scroll(wxCommandEvent&)
{
    ClipMoved(2);
}
void cdivMainPanel::OnWindow3Scroll(wxCommandEvent&)
{
    ClipMoved(3);
}
void cdivMainPanel::OnWindow4Scroll(wxCommandEvent&)
{
    ClipMoved(4);
}
void cdivMainPanel::OnWindow5Scroll(wxCommandEvent&)
{
    ClipMoved(5);
}
void cdivMainPanel::OnWindow6Scroll(wxCommandEvent&)
{
    ClipMoved(6);
}

// The composed image is copied, and the crosshairs, regions and lines are drawn over the copy in
// each pane's coordinates. Their places come from the state as ViewState refreshes it.
cdiImageArea cdivMainPanel::WithOverlay(const cdiImageArea& composed) const
{
    cdiImageArea area = composed;
    const auto paneOf = [this](int k) {
        const wxPoint o = DrawingOrigin(k);
        return cdiPaneOverlayPane{o.x, o.y, Geometry(k)};
    };
    const cdiViewerState& view = ViewState();
    // With the pointer outside every pane no crosshair is drawn, even in six-point mode.
    if (pointerPane != 0) {
        // Six-point: the same place in every pane that shows it; else the pointer's pane only.
        for (int k = 1; k <= 6; ++k) {
            long long x = 0;
            long long y = 0;
            if (IsPaneLoaded(k) && (k == pointerPane || sixPointCrossHair == 'y') &&
                view.CrosshairIn(k, x, y))
                cdiPaneOverlay::CrosshairAtVoxel(area, paneOf(k), x, y);
        }
    }
    // The region and the line last: their outlines stay whole under the crosshair.
    for (int k = 1; k <= 6; ++k) {
        if (!IsPaneLoaded(k))
            continue;
        cdiVoxelRegion shown;
        if (view.RegionIn(k, shown))
            cdiPaneOverlay::RegionOutline(area, paneOf(k), shown);
        cdiVoxelLine line;
        if (view.LineIn(k, line))
            cdiPaneOverlay::Line(area, paneOf(k), line);
    }
    return area;
}

void cdivMainPanel::OnPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this);
    const wxSize client = GetClientSize();
    // The canvas is at least the layout's full size, even when the client area is smaller.
    const wxSize canvas(std::max(client.x, cdiPaneLayout::WidthFor(layout.Side())),
                        std::max(client.y, cdiPaneLayout::HeightFor(layout.Side())));
    // The composed panes are cached in base and composed again only when marked stale or when the
    // canvas size changes. A missing hook, or a result of the wrong size, gives a plain
    // button-face area.
    if (!baseValid || base.Width() != canvas.x || base.Height() != canvas.y) {
        if (hooks.composeImageArea)
            base = hooks.composeImageArea(canvas.x, canvas.y);
        if (base.Width() != canvas.x || base.Height() != canvas.y) {
            const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
            base = cdiImageArea(canvas.x, canvas.y, {face.Red(), face.Green(), face.Blue()});
        }
        baseValid = true;
    }
    // The crosshair and outlines are drawn afresh on every paint over the cached base, so moving
    // the pointer recomposes nothing.
    const cdiImageArea area = WithOverlay(base);
    if (!imageArea.IsOk() || imageArea.GetSize() != canvas)
        imageArea.Create(canvas, false);
    // The wxImage is reused while its size matches. area has canvas.x by canvas.y pixels, three
    // bytes each, the same size as the image's buffer.
    std::copy(area.Rgb().begin(), area.Rgb().end(), imageArea.GetData());
    dc.DrawBitmap(wxBitmap(imageArea), 0, 0);
    // The texts and frames are drawn with the DC over the pixels, so they never enter the cached
    // base.
    DrawPaneTexts(dc);
    ++paintCount;
}

void cdivMainPanel::DrawPaneTexts(wxDC& dc) const
{
    dc.SetFont(GetFont());
    for (int k = 1; k <= 6; ++k) {
        const wxPoint o = DrawingOrigin(k);
        const int side = layout.Side();
        std::vector<wxString> lines;
        // An unloaded pane shows the three grey hint lines; a loaded pane shows its note in
        // orange, or nothing.
        if (!IsPaneLoaded(k))
            lines.assign(std::begin(EmptyPaneHint), std::end(EmptyPaneHint));
        else if (!paneNotes[k - 1].empty())
            lines.push_back(paneNotes[k - 1]);
        if (lines.empty())
            continue;
        dc.SetTextForeground(IsPaneLoaded(k) ? wxColour(255, 128, 0)
                                             : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
        const int lineHeight = dc.GetCharHeight() + 2;
        // The lines are centred as a block. For a side of 256, a line height of 16 and three
        // lines, y starts at o.y + 104. A line wider than the pane starts at the pane's left edge.
        int y = o.y + (side - lineHeight * static_cast<int>(lines.size())) / 2;
        for (const wxString& line : lines) {
            const int width = dc.GetTextExtent(line).x;
            dc.DrawText(line, o.x + std::max(0, (side - width) / 2), y);
            y += lineHeight;
        }
    }
    // A frame round every pane, so that an empty or dark pane shows where it is.
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DSHADOW)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    for (int k = 1; k <= 6; ++k) {
        const wxPoint o = DrawingOrigin(k);
        dc.DrawRectangle(o.x - 1, o.y - 1, layout.Side() + 2, layout.Side() + 2);
    }
}

// The picture spans the three columns and reaches down to the readout row. The panes are composed
// at that size (white without the hook), and the overlay is added. The rows of captions and
// controls are then painted button face. The texts, captions, colour bars and slice text are drawn
// at their on-screen places.
wxImage cdivMainPanel::Snapshot(const wxString& sliceText)
{
    // The three columns, with any spare width the captions and bars use.
    const int width = layout.Left(3) + layout.ColumnWidth() + cdiPaneLayout::Margin;
    const int height = layout.ReadoutTop();
    cdiImageArea composed = hooks.composeImageArea ? hooks.composeImageArea(width, height)
                                                   : cdiImageArea(width, height, {255, 255, 255});
    const cdiImageArea area = WithOverlay(composed);
    wxImage pixels(width, height, false);
    std::copy(area.Rgb().begin(), area.Rgb().end(), pixels.GetData());
    wxBitmap bitmap(pixels);
    {
        wxMemoryDC dc(bitmap);
        const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
        // The rows of controls are left out: captions and bars only.
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(face));
        for (int row = 0; row < 2; ++row) {
            // Row 0 holds panes 1 to 3 and row 1 holds panes 4 to 6; the first pane of each row
            // gives the row's top.
            const int top = DrawingOrigin(1 + 3 * row).y;
            dc.DrawRectangle(0, top - cdiPaneLayout::CaptionHeight, width,
                             cdiPaneLayout::CaptionHeight);
            dc.DrawRectangle(0, top + layout.Side(), width, cdiPaneLayout::RowExtra);
        }
        DrawPaneTexts(dc);
        for (int k = 1; k <= 6; ++k) {
            // Each caption in its own font: a bar drawn before sets another.
            const wxRect caption = ImageLabel(k)->GetRect();
            dc.SetFont(ImageLabel(k)->GetFont());
            dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
            dc.DrawText(CaptionOf(k), caption.x, caption.y);
            if (colourBars[k - 1]->IsShown())
                colourBars[k - 1]->Draw(dc, colourBars[k - 1]->GetRect());
        }
        if (overlayBar->IsShown())
            overlayBar->Draw(dc, overlayBar->GetRect());
        dc.SetFont(GetFont());
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
        // The slice under the panes, where the readouts are on screen.
        const int below = DrawingOrigin(4).y + layout.Side() + ControlGap;
        // The slice text goes into the snapshot's row below pane 4, the row where the screen has
        // its readouts.
        dc.DrawText(sliceText, cdiPaneLayout::Margin, below);
    }
    return bitmap.ConvertToImage();
}

void cdivMainPanel::SetPointer(int k, long long x, long long y)
{
    // An unchanged pointer causes no repaint.
    if (k == pointerPane && x == pointerX && y == pointerY)
        return;
    pointerPane = k;
    pointerX = x;
    pointerY = y;
    state.SetPointer(k, x, y);
    Refresh(false); // the overlay only: the panes' pixels are kept
}

// A pane of 0 clears the region. Otherwise the state gets a rectangle or ellipse from the chosen
// voxel corners.
void cdivMainPanel::SetRegion(const Region& chosen)
{
    region = chosen;
    state.SetPointer(pointerPane, pointerX, pointerY);
    if (chosen.pane == 0)
        state.ClearRegion();
    else
        state.SetRegion(chosen.pane, cdiVoxelRegion::OfVoxels(
                                         chosen.x0, chosen.y0, chosen.x1, chosen.y1,
                                         chosen.ellipse ? cdiVoxelRegion::Shape::Ellipse
                                                        : cdiVoxelRegion::Shape::Rectangle));
    Refresh(false);
}

void cdivMainPanel::SetLine(int k, const cdiVoxelLine& line)
{
    if (k == 0)
        state.ClearLine();
    else
        state.SetLine(k, line);
    Refresh(false);
}

bool cdivMainPanel::VoxelUnder(int x, int y, int& pane, long long& column, long long& row) const
{
    pane = PaneAt(x, y);
    // This returns false outside the panes, over an unloaded pane, and while ZoomFactor is still
    // 0. pane is set to PaneAt's answer even when the result is false.
    if (pane == 0 || !IsPaneLoaded(pane) || ZoomFactor < 1)
        return false;
    const wxPoint origin = DrawingOrigin(pane);
    return Geometry(pane).VoxelAt(x - origin.x, y - origin.y, column, row);
}

// The state is rebuilt from the hooks on every call: whether each pane is loaded, its column and
// row count (one slice), its space when loaded, the shown slice, and the globals' zoom and pan.
// The pane the centre counts in stays the state's own. The returned reference is the member
// itself, so callers call this before acting on state.
const cdiViewerState& cdivMainPanel::ViewState() const
{
    for (int k = 1; k <= 6; ++k) {
        cdiViewerPane pane;
        pane.loaded = IsPaneLoaded(k);
        const wxSize volume = hooks.paneVolumeSize ? hooks.paneVolumeSize(k) : wxSize();
        pane.nx = volume.x;
        pane.ny = volume.y;
        pane.nz = 1;
        if (pane.loaded && hooks.paneSpace)
            pane.space = hooks.paneSpace(k);
        state.SetPane(k, pane);
    }
    state.SetSlice(hooks.shownSlice ? hooks.shownSlice() : 0);
    // The zoom is shared by every viewer window of the process; only the pane
    // whose voxels the centre counts is this window's own.
    state.SetView(ZoomFactor, state.CentrePane(), ZoomCenterX, ZoomCenterY, PanX, PanY);
    return state;
}

// This writes the state's view back to the globals that every viewer window shares.
void cdivMainPanel::PushView()
{
    ZoomFactor = state.ZoomFactor();
    ZoomCenterX = state.CentreX();
    ZoomCenterY = state.CentreY();
    PanX = state.PanX();
    PanY = state.PanY();
}

void cdivMainPanel::VolumeLoaded(int k)
{
    // The state must be in step before it is centred on the new pane.
    ViewState();
    state.CentreOnPane(k);
    PushView();
    ShowMatching();
}

void cdivMainPanel::ShowMatching()
{
    // The text stays empty until a pane is loaded.
    if (loadedPanes == 0) {
        ShowText(matchValue, wxString());
        return;
    }
    const bool byPosition = ViewState().ByPosition();
    // The long form where the row has room for it, else the short one.
    const wxString full =
        byPosition ? "Panes matched by position (mm)" : "Panes matched by voxel index";
    const wxString brief = byPosition ? "Matched in mm" : "Matched by index";
    // The room runs from matchValue's present place to the right margin, so this depends on
    // Relayout's Move.
    const int room = GetClientSize().x - matchValue->GetPosition().x - cdiPaneLayout::Margin;
    ShowText(matchValue, matchValue->GetTextExtent(full).x <= room ? full : brief);
    matchValue->SetToolTip(
        byPosition ? "Every file says where its voxels lie: the crosshair, zoom, regions and "
                     "profiles fall on the same place in mm in every pane"
                   : "Not every file says where its voxels lie (a NIfTI file, or a run's .dat "
                     "file beside its .cdi file, does): panes are matched by voxel column and row");
}

// Acts on one step of a gesture: the pan, the window and level, the region or
// the line follow the pointer; a click zooms.
void cdivMainPanel::Apply(const cdiGestureStep& step)
{
    using Event = cdiGestureStep::Event;
    // A click zooms in with the left button and out with the right; a middle click does nothing.
    // Other steps act according to the gesture's kind, and an End step also reports the chosen
    // region or line.
    if (step.event == Event::None)
        return;
    if (step.event == Event::Click) {
        // A click on a pane's image zooms: elsewhere there is no voxel to centre on.
        if (step.button != cdiPointerButton::Middle && PaneImageAt(step.x, step.y) != 0)
            ZoomAbout(step.x, step.y, step.button == cdiPointerButton::Left ? 1 : -1);
        return;
    }
    const bool ended = step.event == Event::End;
    switch (step.kind) {
    case cdiGestureKind::Pan:
        // The pan moves against the pointer's step: moving right by 5 pixels calls PanBy(-5, 0).
        PanBy(step.lastX - step.x, step.lastY - step.y);
        break;
    case cdiGestureKind::WindowLevel:
        if (dragPane != 0 && hooks.setPaneRange) {
            double lo = 0.0;
            double hi = 0.0;
            // The window and level use the range captured at the right press and the total offset
            // from the gesture's start, so each step starts again from that range rather than
            // adding to the last step.
            cdiDisplayRange::Drag(dragLo, dragHi, step.x - step.startX, step.y - step.startY, lo,
                                  hi);
            hooks.setPaneRange(dragPane, lo, hi);
        }
        break;
    case cdiGestureKind::Rectangle:
    case cdiGestureKind::Ellipse:
    case cdiGestureKind::Line: {
        if (dragPane == 0)
            break;
        // To the voxel under the pointer, kept inside the pane.
        const wxPoint origin = DrawingOrigin(dragPane);
        const cdiPaneGeometry g = Geometry(dragPane);
        // The pointer is first kept inside the picture, then the voxel inside the volume. The max
        // with 0 keeps the high bound of each clamp at least 0 when the volume has no voxels.
        const long long px = std::clamp<long long>(step.x - origin.x, 0, g.PictureWidth() - 1);
        const long long py = std::clamp<long long>(step.y - origin.y, 0, g.PictureHeight() - 1);
        const long long x1 = std::clamp<long long>(g.VoxelX(px), 0, std::max(g.VoxelsX() - 1, 0));
        const long long y1 = std::clamp<long long>(g.VoxelY(py), 0, std::max(g.VoxelsY() - 1, 0));
        if (step.kind == cdiGestureKind::Line) {
            // The line runs from the voxel under the press to the voxel under the pointer.
            SetLine(dragPane, {static_cast<double>(dragVoxelX), static_cast<double>(dragVoxelY),
                               static_cast<double>(x1), static_cast<double>(y1)});
            if (ended && hooks.lineChosen)
                hooks.lineChosen(dragPane);
            break;
        }
        // The region runs from the voxel under the press to the one now under the pointer.
        SetRegion({dragPane, dragVoxelX, dragVoxelY, x1, y1, step.kind == cdiGestureKind::Ellipse});
        if (ended && hooks.regionChosen)
            hooks.regionChosen(region.pane, region.x0, region.y0, region.x1, region.y1);
        break;
    }
    case cdiGestureKind::None:
        break;
    }
}

namespace {

cdiPointerModifiers ModifiersOf(const wxMouseEvent& event)
{
    cdiPointerModifiers modifiers;
    modifiers.shift = event.ShiftDown();
    modifiers.control = event.ControlDown();
    modifiers.alt = event.AltDown();
    return modifiers;
}

} // namespace

void cdivMainPanel::OnMouseMove(wxMouseEvent& event)
{
    const wxPoint position = event.GetPosition();
    const int x = position.x;
    const int y = position.y;
    // The gesture moves first; the pointer and then the readouts follow.
    Apply(gesture.Move(x, y));

    int pane = 0;
    long long column = 0;
    long long row = 0;
    const bool over = VoxelUnder(x, y, pane, column, row);
    if (over)
        SetPointer(pane, column, row);
    else if (pointerPane != 0)
        SetPointer(0, 0, 0);
    const int hit = PaneAt(x, y);
    // Off the panes, or before the zoom is set, the readouts keep their last values.
    if (hit == 0 || ZoomFactor < 1)
        return;
    const wxPoint origin = DrawingOrigin(hit);
    const long long px = x - origin.x;
    const long long py = y - origin.y;
    const cdiPaneGeometry geometry = Geometry(hit);
    ShowText(fovXValue, Number(geometry.FieldX(px)));
    ShowText(fovYValue, Number(geometry.FieldY(py)));
    ShowText(globalXValue, Number(geometry.VoxelX(px)));
    ShowText(globalYValue, Number(geometry.VoxelY(py)));
    // The hook gets the pointer's voxel whenever the pointer is over a pane, even where VoxelUnder
    // found no voxel.
    if (hooks.pointerAt)
        hooks.pointerAt(hit, geometry.VoxelX(px), geometry.VoxelY(py));
}

void cdivMainPanel::OnMouseLeave(wxMouseEvent& event)
{
    // During a drag the pointer stays where it was when it leaves the panel.
    if (!gesture.Active())
        SetPointer(0, 0, 0);
    event.Skip();
}

void cdivMainPanel::PanBy(int dx, int dy)
{
    ViewState();
    std::vector<cdiPaneGeometry> loaded;
    for (int k = 1; k <= 6; ++k)
        if (IsPaneLoaded(k))
            loaded.push_back(Geometry(k));
    // state.PanBy says whether the view moved; only then is it written back and repainted.
    if (state.PanBy(dx, dy, loaded)) {
        PushView();
        RequestRepaint();
    }
}

void cdivMainPanel::ZoomAbout(int x, int y, int step)
{
    ViewState();
    int pane = 0;
    long long column = 0;
    long long row = 0;
    // VoxelUnder sets pane even when it fails, so pane is reset to 0 when no voxel lies under the
    // point.
    if (!VoxelUnder(x, y, pane, column, row))
        pane = 0;
    state.ZoomAbout(pane, column, row, step);
    PushView();
    ShowZoom();
    RequestRepaint();
}

int cdivMainPanel::PaneImageAt(int x, int y) const
{
    int pane = 0;
    long long column = 0;
    long long row = 0;
    return VoxelUnder(x, y, pane, column, row) ? pane : 0;
}

namespace {

cdiPaneKey PaneKeyOf(int keyCode)
{
    switch (keyCode) {
    case WXK_PAGEUP:
        return cdiPaneKey::PageUp;
    case WXK_PAGEDOWN:
        return cdiPaneKey::PageDown;
    case WXK_HOME:
        return cdiPaneKey::Home;
    case WXK_END:
        return cdiPaneKey::End;
    // '=' counts as Plus, as '+' and the keypad's plus do.
    case '+':
    case '=':
    case WXK_NUMPAD_ADD:
        return cdiPaneKey::Plus;
    case '-':
    case WXK_NUMPAD_SUBTRACT:
        return cdiPaneKey::Minus;
    case WXK_ESCAPE:
        return cdiPaneKey::Escape;
    default:
        return cdiPaneKey::Other;
    }
}

} // namespace

bool cdivMainPanel::HandlePaneKey(int keyCode)
{
    // A true result means the key was used. A slice step counts as used even without the stepSlice
    // hook.
    const cdiKeyAction action = cdiActionForKey(PaneKeyOf(keyCode));
    switch (action.kind) {
    case cdiKeyAction::Kind::StepSlice:
        if (hooks.stepSlice)
            hooks.stepSlice(action.amount);
        return true;
    case cdiKeyAction::Kind::Zoom: {
        // The zoom centres on the mouse's present place in panel coordinates. That place may lie
        // outside every pane, in which case ZoomAbout passes pane 0.
        const wxPoint pointer = ScreenToClient(wxGetMousePosition());
        ZoomAbout(pointer.x, pointer.y, action.amount);
        return true;
    }
    case cdiKeyAction::Kind::ResetZoom:
        ViewState();
        state.ResetZoom();
        PushView();
        ShowZoom();
        RequestRepaint();
        return true;
    case cdiKeyAction::Kind::None:
        break;
    }
    return false;
}

void cdivMainPanel::OnMouseWheel(wxMouseEvent& event)
{
    // Only vertical wheel turns step the slice, one slice per event whatever the rotation's size.
    // Other events are skipped on to other handlers.
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || event.GetWheelRotation() == 0) {
        event.Skip();
        return;
    }
    if (hooks.stepSlice)
        hooks.stepSlice(event.GetWheelRotation() > 0 ? 1 : -1);
}

void cdivMainPanel::ShowZoom()
{
    // SetLabel directly, unlike the readouts that go through ShowText.
    zoomValue->SetLabel(Number(ZoomFactor));
}

void cdivMainPanel::RequestRepaint()
{
    // Marks the cached panes stale before asking for the repaint, through the hook or else the
    // parent.
    InvalidateImage();
    if (hooks.requestRepaint)
        hooks.requestRepaint();
    else
        GetParent()->Refresh(true);
}

void cdivMainPanel::OnMouseLeftDown(wxMouseEvent& event)
{
    const wxPoint position = event.GetPosition();
    // A press while a gesture is under way starts nothing new. dragVoxelX and dragVoxelY are
    // written by VoxelUnder even when it fails, so only dragPane says whether they hold a voxel.
    if (!gesture.Active()) {
        gesture.Press(cdiPointerButton::Left, ModifiersOf(event), position.x, position.y);
        dragPane = 0;
        int pane = 0;
        if (VoxelUnder(position.x, position.y, pane, dragVoxelX, dragVoxelY))
            dragPane = pane;
    }
    SetFocus();   // the pane keys come to the panel
    event.Skip(); // keep the default focus handling
}

void cdivMainPanel::OnMouseLeftUp(wxMouseEvent& event)
{
    const wxPoint position = event.GetPosition();
    Apply(gesture.Release(cdiPointerButton::Left, position.x, position.y));
    event.Skip();
}

void cdivMainPanel::OnMouseRightDown(wxMouseEvent& event)
{
    const wxPoint position = event.GetPosition();
    if (!gesture.Active()) {
        gesture.Press(cdiPointerButton::Right, ModifiersOf(event), position.x, position.y);
        // The pane under the picture comes first, else the pane rectangle around the point. The
        // pane is dropped when unloaded or when the hook gives no range; the range found is kept
        // in dragLo and dragHi for the drag.
        dragPane = PaneImageAt(position.x, position.y);
        if (dragPane == 0)
            dragPane = PaneAt(position.x, position.y);
        if (dragPane != 0 && (!IsPaneLoaded(dragPane) || !hooks.paneRange ||
                              !hooks.paneRange(dragPane, dragLo, dragHi)))
            dragPane = 0;
    }
    event.Skip();
}

void cdivMainPanel::OnMouseRightUp(wxMouseEvent& event)
{
    const wxPoint position = event.GetPosition();
    Apply(gesture.Release(cdiPointerButton::Right, position.x, position.y));
    event.Skip();
}

void cdivMainPanel::OnMouseRightDouble(wxMouseEvent&)
{
    // Any gesture under way is dropped before the zoom goes back to its start.
    gesture.Cancel();
    ViewState();
    state.ResetZoom();
    PushView();
    ShowZoom();
    RequestRepaint();
}

void cdivMainPanel::OnMouseMiddleDown(wxMouseEvent& event)
{
    const wxPoint position = event.GetPosition();
    if (!gesture.Active())
        gesture.Press(cdiPointerButton::Middle, ModifiersOf(event), position.x, position.y);
    event.Skip();
}

void cdivMainPanel::OnMouseMiddleUp(wxMouseEvent& event)
{
    const wxPoint position = event.GetPosition();
    Apply(gesture.Release(cdiPointerButton::Middle, position.x, position.y));
    event.Skip();
}

// clang-format off
wxBEGIN_EVENT_TABLE(cdivMainPanel, wxPanel)
    EVT_MOTION(cdivMainPanel::OnMouseMove)
    EVT_LEFT_DOWN(cdivMainPanel::OnMouseLeftDown)
    EVT_LEFT_UP(cdivMainPanel::OnMouseLeftUp)
    EVT_RIGHT_DOWN(cdivMainPanel::OnMouseRightDown)
    EVT_RIGHT_UP(cdivMainPanel::OnMouseRightUp)
    EVT_RIGHT_DCLICK(cdivMainPanel::OnMouseRightDouble)
    EVT_MIDDLE_DOWN(cdivMainPanel::OnMouseMiddleDown)
    EVT_MIDDLE_UP(cdivMainPanel::OnMouseMiddleUp)
    EVT_LEAVE_WINDOW(cdivMainPanel::OnMouseLeave)
    EVT_MOUSEWHEEL(cdivMainPanel::OnMouseWheel)
    EVT_PAINT(cdivMainPanel::OnPaint)
wxEND_EVENT_TABLE()
    // clang-format on

    void cdivMainPanel::PlaceCaptionRow(int k)
{
    const wxPoint o = DrawingOrigin(k);
    const int column = layout.ColumnWidth();
    // Only the pane the overlay is drawn over shares its row with the overlay bar.
    const bool overlaid = k == overlayBarPane;
    // The bars take what their numbers and unit need (and some colours), the
    // caption the rest, but never less than it needs up to half the row.
    const int captionNeeds = ImageLabel(k)->GetTextExtent(ImageLabel(k)->GetLabel()).x + 2;
    int barsNeed = colourBars[k - 1]->NeededWidth();
    if (overlaid)
        barsNeed += BarGap + overlayBar->NeededWidth();
    // When there is room, the caption gets what it needs plus half the rest. For a column of 260,
    // a need of 80 and bars needing 96, leftover is 80 and the caption gets 120. When room is
    // short, the caption gets its need up to half the column, or more if the bars leave more. For
    // a column of 200, a need of 120 and bars needing 150, the caption gets max(100, 46) = 100.
    const int leftover = column - BarGap - captionNeeds - barsNeed;
    const int captionWidth =
        leftover > 0 ? captionNeeds + leftover / 2
                     : std::max(std::min(captionNeeds, column / 2), column - BarGap - barsNeed);
    // The caption as tall as its text needs, ending just above the pane.
    const int captionHeight = std::max(ImageLabel(k)->GetBestSize().y, 1);
    Place(ImageLabel(k), wxRect(o.x, o.y - captionHeight - 1, captionWidth, captionHeight));
    const int barLeft = o.x + captionWidth + BarGap;
    const int barWidth = column - captionWidth - BarGap;
    const int top = o.y - CaptionRowHeight - 1;
    if (!overlaid) {
        Place(colourBars[k - 1], wxRect(barLeft, top, barWidth, CaptionRowHeight));
        return;
    }
    // The overlay's bar after the pane's, each with its share.
    const int own =
        (barWidth - BarGap) * colourBars[k - 1]->NeededWidth() / std::max(barsNeed - BarGap, 1);
    Place(colourBars[k - 1], wxRect(barLeft, top, own, CaptionRowHeight));
    Place(overlayBar,
          wxRect(barLeft + own + BarGap, top, barWidth - own - BarGap, CaptionRowHeight));
}

// A pane number outside 1 to 6 hides the bar and clears both panes. The range is narrowed by the
// clip as in ShowColourBar.
void cdivMainPanel::ShowOverlayBar(int k, int overlayPane, const cdiPaneView& view, double lo,
                                   double hi, const wxString& unit)
{
    const int before = overlayBarPane;
    const bool shown = k >= 1 && k <= 6;
    overlayBarPane = shown ? k : 0;
    overlayBarSource = shown ? overlayPane : 0;
    if (shown) {
        double low = lo;
        double high = hi;
        cdiPaneImage::ClippedRange(view, lo, hi, low, high);
        cdiPaneView unclipped = view;
        unclipped.clipLevel = 255;
        overlayBar->ShowRange(true, unclipped, low, high, unit);
    } else {
        overlayBar->ShowRange(false, view, lo, hi, unit);
    }
    // The pane that held the bar before is placed again, so its own bar gets the row's whole width
    // back.
    if (before != 0 && before != overlayBarPane)
        PlaceCaptionRow(before);
    if (shown)
        PlaceCaptionRow(k);
}
