// The viewer's six image panes with their controls, readouts and pointer handling.
#include "cdivMainPanel.h"

#include <algorithm>
#include <utility>

#include <wx/bitmap.h>
#include <wx/checkbox.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/filename.h>
#include <wx/pen.h>
#include <wx/radiobut.h>
#include <wx/region.h>
#include <wx/settings.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "cdiImageArea.h"
#include "cdivColourBar.h"
#include "cdivGlobals.h"

namespace {

// Pane layout: origins 270 pixels apart across and 320 down; the crosshair's
// six-point mode repeats the cross at these offsets.
constexpr int PaneStepX = 270;
constexpr int PaneStepY = 320;
constexpr int PaneSide = 256;
const wxPoint FirstPaneOrigin(5, 20);
const wxColour CrossHairColour(0, 204, 0);
constexpr int ClipSliderWidth = 135;
// Captions take the left of the row above their pane, colour bars the right.
constexpr int CaptionWidth = 100;
constexpr int ColourBarLeft = 104;
constexpr int CaptionRowHeight = 16;
constexpr int ReadoutGap = 4;
constexpr int GlobalReadoutLeft = 342;

// Where the repaint rectangles of the pane sliders assume the main panel lies
// in the viewer window.
const wxPoint AssumedPanelPosition(1, 28);

wxString Number(long long value)
{
    return wxString::Format("%lld", value);
}

// Setting a label costs a relayout on GTK: only when the text changes.
void ShowText(wxStaticText* text, const wxString& value)
{
    if (text->GetLabel() != value)
        text->SetLabel(value);
}

// A line of saved colours as one bitmap: the same pixels as one point per colour.
wxBitmap LineBitmap(const wxColour* colours, int count, bool horizontal, const wxColour& fallback)
{
    wxImage line(horizontal ? count : 1, horizontal ? 1 : count, false);
    unsigned char* out = line.GetData();
    for (int i = 0; i < count; ++i) {
        const wxColour& c = colours[i].IsOk() ? colours[i] : fallback;
        out[3 * i] = c.Red();
        out[3 * i + 1] = c.Green();
        out[3 * i + 2] = c.Blue();
    }
    return wxBitmap(line);
}

// Where the crosshair may draw: the image area, whose pixels the saved lines
// cover, so that a larger panel keeps no line ends that are never put back;
// and not on the controls. The controls are drawn into the panel's own window
// on GTK, so drawing on the panel would cover them, and the saved image area
// does not hold their pixels: the crosshair keeps off them, as on window
// systems that clip a window's drawing to exclude its children.
wxRegion CrossHairRegion(const wxWindow& panel)
{
    wxRegion region(0, 0, cdivImageAreaWidth, cdivImageAreaHeight);
    for (const wxWindow* child : panel.GetChildren())
        if (child->IsShown() && !child->IsTopLevel())
            region.Subtract(child->GetRect());
    return region;
}

} // namespace

cdivMainPanel::cdivMainPanel(wxWindow* parent, wxWindowID, const wxPoint& pos, const wxSize& size,
                             long style, const wxString& name, cdivPanelHooks panelHooks)
    : wxPanel(parent, wxID_ANY, pos, size, style, name), hooks(std::move(panelHooks))
{
    // The paint handler fills every pixel through a buffer: no background erase.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    loadedPanes = 0;

    const wxSize checkSize(-1, 20);
    zeroLevelCheck1 = new wxCheckBox(this, wxID_ANY, "Zero Level", wxPoint(2, 280), checkSize);
    zeroLevelCheck2 = new wxCheckBox(this, wxID_ANY, "Zero Level", wxPoint(272, 280), checkSize);
    zeroLevelCheck3 = new wxCheckBox(this, wxID_ANY, "Zero Level", wxPoint(542, 280), checkSize);
    zeroLevelCheck4 = new wxCheckBox(this, wxID_ANY, "Zero Level", wxPoint(2, 600), checkSize);
    zeroLevelCheck5 = new wxCheckBox(this, wxID_ANY, "Zero Level", wxPoint(272, 600), checkSize);
    zeroLevelCheck6 = new wxCheckBox(this, wxID_ANY, "Zero Level", wxPoint(542, 600), checkSize);

    // Created one after another, the six form one group with exactly one on.
    const wxSize radioSize(-1, 20);
    selectRadio1 =
        new wxRadioButton(this, wxID_ANY, "Select", wxPoint(2, 300), radioSize, wxRB_GROUP);
    selectRadio2 = new wxRadioButton(this, wxID_ANY, "Select", wxPoint(272, 300), radioSize);
    selectRadio3 = new wxRadioButton(this, wxID_ANY, "Select", wxPoint(542, 300), radioSize);
    selectRadio4 = new wxRadioButton(this, wxID_ANY, "Select", wxPoint(1, 620), radioSize);
    selectRadio5 = new wxRadioButton(this, wxID_ANY, "Select", wxPoint(272, 620), radioSize);
    selectRadio6 = new wxRadioButton(this, wxID_ANY, "Select", wxPoint(542, 620), radioSize);
    selectRadio1->SetValue(true);

    // Narrower than the layout's 170 pixels, leaving room for the clip level's number.
    const wxSize sliderSize(ClipSliderWidth, -1);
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
    Bind(wxEVT_SLIDER, &cdivMainPanel::OnWindow1Scroll, this, ID_WIN_1_SLIDER);
    Bind(wxEVT_SLIDER, &cdivMainPanel::OnWindow2Scroll, this, ID_WIN_2_SLIDER);
    Bind(wxEVT_SLIDER, &cdivMainPanel::OnWindow3Scroll, this, ID_WIN_3_SLIDER);
    Bind(wxEVT_SLIDER, &cdivMainPanel::OnWindow4Scroll, this, ID_WIN_4_SLIDER);
    Bind(wxEVT_SLIDER, &cdivMainPanel::OnWindow5Scroll, this, ID_WIN_5_SLIDER);
    Bind(wxEVT_SLIDER, &cdivMainPanel::OnWindow6Scroll, this, ID_WIN_6_SLIDER);
    for (int k = 1; k <= 6; ++k)
        ZeroLevelCheck(k)->Bind(wxEVT_CHECKBOX, &cdivMainPanel::OnZeroLevelClick, this);

    // Cut at the start, so that the file name stays in view; the tooltip has the path.
    const long captionStyle = wxST_ELLIPSIZE_START | wxST_NO_AUTORESIZE;
    const wxSize captionSize(CaptionWidth, -1);
    imageLabel1 =
        new wxStaticText(this, wxID_ANY, "Image 1", wxPoint(5, 5), captionSize, captionStyle);
    imageLabel2 =
        new wxStaticText(this, wxID_ANY, "Image 2", wxPoint(275, 5), captionSize, captionStyle);
    imageLabel3 =
        new wxStaticText(this, wxID_ANY, "Image 3", wxPoint(545, 5), captionSize, captionStyle);
    imageLabel4 =
        new wxStaticText(this, wxID_ANY, "Image 4", wxPoint(5, 325), captionSize, captionStyle);
    imageLabel5 =
        new wxStaticText(this, wxID_ANY, "Image 5", wxPoint(275, 325), captionSize, captionStyle);
    imageLabel6 =
        new wxStaticText(this, wxID_ANY, "Image 6", wxPoint(545, 325), captionSize, captionStyle);
    for (int k = 1; k <= 6; ++k) {
        const wxPoint origin = DrawingOrigin(k);
        colourBars[k - 1] = new cdivColourBar(
            this, wxPoint(origin.x + ColourBarLeft, origin.y - CaptionRowHeight - 1),
            wxSize(PaneSide - ColourBarLeft, CaptionRowHeight));
        const wxPoint slider = WinSlider(k)->GetPosition();
        clipValues[k - 1] = new wxStaticText(this, wxID_ANY, "255",
                                             wxPoint(slider.x + ClipSliderWidth + 2, slider.y + 2));
    }

    fovXValue = new wxStaticText(this, wxID_ANY, "X", wxPoint(140, 303));
    fovYValue = new wxStaticText(this, wxID_ANY, "Y", wxPoint(220, 303));
    globalXValue = new wxStaticText(this, wxID_ANY, "X", wxPoint(410, 303));
    globalYValue = new wxStaticText(this, wxID_ANY, "Y", wxPoint(490, 303));
    fovXLabel = new wxStaticText(this, wxID_ANY, "FOV X:", wxPoint(100, 303));
    fovYLabel = new wxStaticText(this, wxID_ANY, "FOV Y:", wxPoint(180, 303));
    globalXLabel = new wxStaticText(this, wxID_ANY, "Global X:", wxPoint(360, 303));
    globalYLabel = new wxStaticText(this, wxID_ANY, "Global Y:", wxPoint(440, 303));
    zoomLabel = new wxStaticText(this, wxID_ANY, "Zoom:", wxPoint(680, 303));
    zoomValue = new wxStaticText(this, wxID_ANY, "1", wxPoint(720, 303));
    spareXValue = new wxStaticText(this, wxID_ANY, "X", wxPoint(720, 623));
    spareYValue = new wxStaticText(this, wxID_ANY, "Y", wxPoint(760, 623));
    // Each value starts after its label's real width, and a label after a value
    // leaves room for four digits and a sign, so that they never overlap. The
    // global readouts start where pane 2's Select button ends, so that they end
    // before pane 3's.
    globalXLabel->Move(GlobalReadoutLeft, globalXLabel->GetPosition().y);
    const int valueWidth = GetTextExtent("-0000").x;
    const auto follow = [](wxWindow* before, wxWindow* after, int offset) {
        after->Move(before->GetRect().GetRight() + 1 + offset, after->GetPosition().y);
    };
    follow(fovXLabel, fovXValue, ReadoutGap);
    fovYLabel->Move(fovXValue->GetPosition().x + valueWidth, fovYLabel->GetPosition().y);
    follow(fovYLabel, fovYValue, ReadoutGap);
    follow(globalXLabel, globalXValue, ReadoutGap);
    globalYLabel->Move(globalXValue->GetPosition().x + valueWidth, globalYLabel->GetPosition().y);
    follow(globalYLabel, globalYValue, ReadoutGap);
    follow(zoomLabel, zoomValue, ReadoutGap);

    paneOrigin1 = new wxPoint(6, 48);
    paneOrigin2 = new wxPoint(276, 48);
    paneOrigin3 = new wxPoint(546, 48);
    paneOrigin4 = new wxPoint(6, 368);
    paneOrigin5 = new wxPoint(276, 368);
    paneOrigin6 = new wxPoint(546, 368);
    paneSize1 = new wxSize(PaneSide, PaneSide);
    paneSize2 = new wxSize(PaneSide, PaneSide);
    paneSize3 = new wxSize(PaneSide, PaneSide);
    paneSize4 = new wxSize(PaneSide, PaneSide);
    paneSize5 = new wxSize(PaneSide, PaneSide);
    paneSize6 = new wxSize(PaneSide, PaneSide);
    sliceRangeSet = 'n';
}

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

wxCheckBox* cdivMainPanel::ZeroLevelCheck(int k) const
{
    wxCheckBox* const checks[] = {zeroLevelCheck1, zeroLevelCheck2, zeroLevelCheck3,
                                  zeroLevelCheck4, zeroLevelCheck5, zeroLevelCheck6};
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
    if (k >= 1 && k <= 6)
        loadedPanes = static_cast<std::uint8_t>(loadedPanes | (1u << (k - 1)));
}

int cdivMainPanel::SelectedPane() const
{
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
    paneFiles[k - 1] = path;
    // As text: an "&" in a path is no mnemonic.
    ImageLabel(k)->SetLabelText(CaptionOf(k));
    ImageLabel(k)->SetToolTip(path);
}

void cdivMainPanel::ShowPaneNote(int k, const wxString& note)
{
    if (k < 1 || k > 6 || paneNotes[k - 1] == note)
        return;
    paneNotes[k - 1] = note;
    ImageLabel(k)->SetLabelText(CaptionOf(k));
}

wxString cdivMainPanel::CaptionOf(int k) const
{
    // The file's name; its full path is the caption's tooltip.
    wxString caption = paneFiles[k - 1].empty() ? wxString::Format("Image %d", k)
                                                : wxFileName(paneFiles[k - 1]).GetFullName();
    if (!paneNotes[k - 1].empty())
        caption << " (" << paneNotes[k - 1] << ")";
    return caption;
}

void cdivMainPanel::ShowColourBar(int k, bool shown, const cdiPaneView& view, double lo, double hi)
{
    if (k >= 1 && k <= 6)
        colourBars[k - 1]->ShowRange(shown, view, lo, hi);
}

int cdivMainPanel::ClipLevel(int k) const
{
    return WinSlider(k)->GetValue();
}

cdiPaneMapping cdivMainPanel::Mapping(int k) const
{
    return ZeroLevelCheck(k)->IsChecked() ? cdiPaneMapping::ZeroLevel : cdiPaneMapping::Grey;
}

wxPoint cdivMainPanel::DrawingOrigin(int k)
{
    const int column = (k - 1) % 3;
    const int row = (k - 1) / 3;
    return wxPoint(FirstPaneOrigin.x + column * PaneStepX, FirstPaneOrigin.y + row * PaneStepY);
}

wxSize cdivMainPanel::PaneSize()
{
    return wxSize(PaneSide, PaneSide);
}

cdiPaneGeometry cdivMainPanel::Geometry(int k) const
{
    if (hooks.paneGeometry)
        return hooks.paneGeometry(k);
    const wxSize volume = hooks.paneVolumeSize ? hooks.paneVolumeSize(k) : wxSize(0, 0);
    return cdiPaneGeometry(PaneSide, PaneSide, volume.x, volume.y, false, ZoomFactor, ZoomCenterX,
                           ZoomCenterY);
}

int cdivMainPanel::PaneAt(int x, int y)
{
    // Column first, then the row within it.
    for (int column = 0; column < 3; ++column) {
        const int left = FirstPaneOrigin.x + column * PaneStepX;
        if (x < left || x > left + PaneSide - 1)
            continue;
        for (int row = 0; row < 2; ++row) {
            const int top = FirstPaneOrigin.y + row * PaneStepY;
            if (y >= top && y <= top + PaneSide - 1)
                return 1 + column + 3 * row;
        }
    }
    return 0;
}

void cdivMainPanel::PaneSliderMoved(wxPoint* origin, wxSize* size)
{
    // The rectangles assume the panel at AssumedPanelPosition in the viewer
    // window; shift them to where the layout really put it so that the whole
    // pane is repainted.
    for (int k = 1; k <= 6; ++k)
        ShowText(clipValues[k - 1], Number(WinSlider(k)->GetValue()));
    const wxRect rect(*origin + (GetPosition() - AssumedPanelPosition), *size);
    if (hooks.requestRepaintRect)
        hooks.requestRepaintRect(rect);
    else
        GetParent()->RefreshRect(rect, true);
    performedRefresh = 'y';
}

void cdivMainPanel::OnZeroLevelClick(wxCommandEvent& event)
{
    wxPoint* const origins[] = {paneOrigin1, paneOrigin2, paneOrigin3,
                                paneOrigin4, paneOrigin5, paneOrigin6};
    wxSize* const sizes[] = {paneSize1, paneSize2, paneSize3, paneSize4, paneSize5, paneSize6};
    for (int k = 1; k <= 6; ++k)
        if (event.GetEventObject() == ZeroLevelCheck(k))
            PaneSliderMoved(origins[k - 1], sizes[k - 1]);
    if (hooks.settingsChanged)
        hooks.settingsChanged();
}

void cdivMainPanel::OnWindow1Scroll(wxCommandEvent&)
{
    PaneSliderMoved(paneOrigin1, paneSize1);
}
void cdivMainPanel::OnWindow2Scroll(wxCommandEvent&)
{
    PaneSliderMoved(paneOrigin2, paneSize2);
}
void cdivMainPanel::OnWindow3Scroll(wxCommandEvent&)
{
    PaneSliderMoved(paneOrigin3, paneSize3);
}
void cdivMainPanel::OnWindow4Scroll(wxCommandEvent&)
{
    PaneSliderMoved(paneOrigin4, paneSize4);
}
void cdivMainPanel::OnWindow5Scroll(wxCommandEvent&)
{
    PaneSliderMoved(paneOrigin5, paneSize5);
}
void cdivMainPanel::OnWindow6Scroll(wxCommandEvent&)
{
    PaneSliderMoved(paneOrigin6, paneSize6);
}

void cdivMainPanel::OnPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this);
    const wxSize client = GetClientSize();
    const wxSize canvas(std::max(client.x, cdivImageAreaWidth + 1),
                        std::max(client.y, cdivImageAreaHeight + 1));
    if (!imageArea.IsOk() || imageArea.GetSize() != canvas)
        imageArea.Create(canvas, false);
    if (hooks.composeImageArea) {
        const cdiImageArea area = hooks.composeImageArea(canvas.x, canvas.y);
        if (area.Width() == canvas.x && area.Height() == canvas.y)
            std::copy(area.Rgb().begin(), area.Rgb().end(), imageArea.GetData());
    } else {
        const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
        imageArea.SetRGB(wxRect(canvas), face.Red(), face.Green(), face.Blue());
    }
    dc.DrawBitmap(wxBitmap(imageArea), 0, 0);
    ++paintCount;
}

const wxColour& cdivMainPanel::SharedColour(unsigned char red, unsigned char green,
                                            unsigned char blue)
{
    constexpr std::size_t SlotBits = 12;
    constexpr std::uint32_t Empty = 0xffffffffu; // no colour has this key
    if (colourKeys.empty()) {
        colourKeys.assign(std::size_t{1} << SlotBits, Empty);
        colourSlots.resize(std::size_t{1} << SlotBits);
    }
    const std::uint32_t key =
        red | (static_cast<std::uint32_t>(green) << 8) | (static_cast<std::uint32_t>(blue) << 16);
    // Multiplicative hashing spreads neighbouring colours over the slots.
    const std::size_t slot = (key * 2654435761u) >> (32 - SlotBits);
    if (colourKeys[slot] != key) {
        colourKeys[slot] = key;
        colourSlots[slot] = wxColour(red, green, blue);
    }
    return colourSlots[slot];
}

const wxColour& cdivMainPanel::ImageAreaColour(int x, int y)
{
    if (!imageArea.IsOk() || x < 0 || y < 0 || x >= imageArea.GetWidth() ||
        y >= imageArea.GetHeight()) {
        const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
        return SharedColour(face.Red(), face.Green(), face.Blue());
    }
    const unsigned char* p =
        imageArea.GetData() + 3 * (static_cast<std::size_t>(y) * imageArea.GetWidth() + x);
    return SharedColour(p[0], p[1], p[2]);
}

void cdivMainPanel::RestoreSavedLines(wxDC& dc)
{
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    const bool six = sixPointCrossHair == 'y';
    dc.DrawBitmap(LineBitmap(prevHoriz, cdivImageAreaWidth, true, face), 0, prevY);
    if (six)
        dc.DrawBitmap(LineBitmap(prevHoriz2, cdivImageAreaWidth, true, face), 0, prevY + PaneStepY);
    dc.DrawBitmap(LineBitmap(prevVert, cdivImageAreaHeight, false, face), prevX, 0);
    if (sixPointCrossHair == 'y') {
        dc.DrawBitmap(LineBitmap(prevVert2, cdivImageAreaHeight, false, face), prevX + PaneStepX,
                      0);
        dc.DrawBitmap(LineBitmap(prevVert3, cdivImageAreaHeight, false, face),
                      prevX + 2 * PaneStepX, 0);
    }
}

void cdivMainPanel::SaveLines()
{
    for (int i = 0; i < cdivImageAreaWidth; ++i) {
        prevHoriz[i] = ImageAreaColour(i, prevY);
        if (sixPointCrossHair == 'y')
            prevHoriz2[i] = ImageAreaColour(i, prevY + PaneStepY);
    }
    for (int i = 0; i < cdivImageAreaHeight; ++i) {
        prevVert[i] = ImageAreaColour(prevX, i);
        if (sixPointCrossHair == 'y') {
            prevVert2[i] = ImageAreaColour(prevX + PaneStepX, i);
            prevVert3[i] = ImageAreaColour(prevX + 2 * PaneStepX, i);
        }
    }
}

void cdivMainPanel::OnMouseMove(wxMouseEvent& event)
{
    wxClientDC dc(this);
    const wxPoint position = event.GetLogicalPosition(dc);
    const int x = position.x;
    const int y = position.y;
    if (!crossHairArea.IsOk() || crossHairAreaSize != GetClientSize()) {
        crossHairArea = CrossHairRegion(*this);
        crossHairAreaSize = GetClientSize();
    }
    dc.SetDeviceClippingRegion(crossHairArea);

    if (performedRefresh == 'n')
        RestoreSavedLines(dc);
    prevX = x;
    prevY = y;
    SaveLines();
    if (performedRefresh == 'n') {
        dc.SetPen(wxPen(CrossHairColour, 1, wxPENSTYLE_SOLID));
        // The lines of wxDC::CrossHair, to the panel's edges (then cut to the
        // image area by the clipping region); drawn as lines because CrossHair
        // asks the window system for the size on every call.
        // They start one pixel outside the panel: a line's first pixel is only
        // half covered on an anti-aliasing context.
        const wxSize edges = GetClientSize();
        const auto crossHair = [&dc, &edges](int cx, int cy) {
            dc.DrawLine(-1, cy, edges.x, cy);
            dc.DrawLine(cx, -1, cx, edges.y);
        };
        crossHair(x, y);
        if (sixPointCrossHair == 'y') {
            crossHair(x + PaneStepX, y + PaneStepY);
            crossHair(x + 2 * PaneStepX, y);
        }
    }
    if (performedRefresh == 'y')
        performedRefresh = '1';
    else if (performedRefresh == '1')
        performedRefresh = '2';
    else
        performedRefresh = 'n';

    const int pane = PaneAt(x, y);
    if (pane == 0)
        return;
    if (ZoomFactor < 1)
        return; // no viewer window has set a zoom yet
    const wxPoint origin = DrawingOrigin(pane);
    const long long px = x - origin.x;
    const long long py = y - origin.y;
    const cdiPaneGeometry geometry = Geometry(pane);
    ShowText(fovXValue, Number(geometry.FieldX(px)));
    ShowText(fovYValue, Number(geometry.FieldY(py)));
    const long long column = geometry.VoxelX(px);
    const long long row = geometry.VoxelY(py);
    ShowText(globalXValue, Number(column));
    ShowText(globalYValue, Number(row));
    if (hooks.pointerAt)
        hooks.pointerAt(pane, column, row);
}

int cdivMainPanel::PaneImageAt(int x, int y) const
{
    const int pane = PaneAt(x, y);
    if (pane == 0 || !IsPaneLoaded(pane))
        return 0;
    const wxPoint origin = DrawingOrigin(pane);
    long long column = 0;
    long long row = 0;
    return Geometry(pane).VoxelAt(x - origin.x, y - origin.y, column, row) ? pane : 0;
}

int cdivMainPanel::Recentre(int x, int y)
{
    const int pane = PaneImageAt(x, y);
    if (pane == 0 || ZoomFactor < 1)
        return pane;
    const wxPoint origin = DrawingOrigin(pane);
    long long column = 0;
    long long row = 0;
    Geometry(pane).VoxelAt(x - origin.x, y - origin.y, column, row); // inside: PaneImageAt
    ZoomCenterX = static_cast<int>(column);
    ZoomCenterY = static_cast<int>(row);
    return pane;
}

void cdivMainPanel::ZoomAbout(int x, int y, int step)
{
    Recentre(x, y);
    ZoomFactor = step > 0 ? ZoomFactor + 1 : std::max(ZoomFactor - 1, 1);
    ShowZoom();
    RequestRepaint();
}

bool cdivMainPanel::HandlePaneKey(int keyCode)
{
    // Page Up/Down step one slice; Home and End go as far as the range allows.
    constexpr int FarAway = 1 << 20;
    switch (keyCode) {
    case WXK_PAGEUP:
    case WXK_PAGEDOWN:
    case WXK_HOME:
    case WXK_END:
        if (hooks.stepSlice)
            hooks.stepSlice(keyCode == WXK_PAGEUP     ? 1
                            : keyCode == WXK_PAGEDOWN ? -1
                            : keyCode == WXK_HOME     ? -FarAway
                                                      : FarAway);
        return true;
    case '+':
    case '=':
    case WXK_NUMPAD_ADD:
    case '-':
    case WXK_NUMPAD_SUBTRACT: {
        const wxPoint pointer = ScreenToClient(wxGetMousePosition());
        const bool in = keyCode == '+' || keyCode == '=' || keyCode == WXK_NUMPAD_ADD;
        ZoomAbout(pointer.x, pointer.y, in ? 1 : -1);
        return true;
    }
    case WXK_ESCAPE:
        ZoomFactor = 1;
        ShowZoom();
        RequestRepaint();
        return true;
    default:
        return false;
    }
}

void cdivMainPanel::OnMouseWheel(wxMouseEvent& event)
{
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || event.GetWheelRotation() == 0) {
        event.Skip();
        return;
    }
    if (hooks.stepSlice)
        hooks.stepSlice(event.GetWheelRotation() > 0 ? 1 : -1);
}

void cdivMainPanel::ShowZoom()
{
    zoomValue->SetLabel(Number(ZoomFactor));
}

void cdivMainPanel::RequestRepaint()
{
    if (hooks.requestRepaint)
        hooks.requestRepaint();
    else
        GetParent()->Refresh(true);
    performedRefresh = 'y';
}

void cdivMainPanel::OnMouseLeftDown(wxMouseEvent& event)
{
    // Only a click on a pane's image zooms: elsewhere there is no voxel to centre on.
    wxClientDC dc(this);
    const wxPoint position = event.GetLogicalPosition(dc);
    if (PaneImageAt(position.x, position.y) != 0)
        ZoomAbout(position.x, position.y, 1);
    SetFocus();   // the pane keys come to the panel
    event.Skip(); // keep the default focus handling
}

void cdivMainPanel::OnMouseRightDown(wxMouseEvent& event)
{
    wxClientDC dc(this);
    const wxPoint position = event.GetLogicalPosition(dc);
    if (PaneImageAt(position.x, position.y) != 0)
        ZoomAbout(position.x, position.y, -1);
    event.Skip();
}

void cdivMainPanel::OnMouseRightDouble(wxMouseEvent&)
{
    ZoomFactor = 1;
    ShowZoom();
    RequestRepaint();
}

// clang-format off
wxBEGIN_EVENT_TABLE(cdivMainPanel, wxPanel)
    EVT_MOTION(cdivMainPanel::OnMouseMove)
    EVT_LEFT_DOWN(cdivMainPanel::OnMouseLeftDown)
    EVT_RIGHT_DOWN(cdivMainPanel::OnMouseRightDown)
    EVT_RIGHT_DCLICK(cdivMainPanel::OnMouseRightDouble)
    EVT_MOUSEWHEEL(cdivMainPanel::OnMouseWheel)
    EVT_PAINT(cdivMainPanel::OnPaint)
wxEND_EVENT_TABLE()
    // clang-format on
