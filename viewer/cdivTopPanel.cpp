// The viewer's control strip: raw volume sizes, slice selector and Refresh button.
#include "cdivTopPanel.h"

#include <algorithm>
#include <utility>

#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "cdiModal.h"
#include "cdivGlobals.h"

// The id argument is not used: the panel always gets wxID_ANY. The fixed x positions below are
// only a start, since Relayout places every control again.
cdivTopPanel::cdivTopPanel(wxWindow* parent, wxWindowID, const wxPoint& pos, const wxSize& size,
                           long style, const wxString& name, cdivPanelHooks panelHooks)
    : wxPanel(parent, wxID_ANY, pos, size, style, name), hooks(std::move(panelHooks))
{
    refreshButton = new wxButton(this, ID_REFRESH_BUTTON, "Refresh", wxPoint(2, 2), wxSize(60, -1));
    // The range 0 ... 63 holds until a load calls SetSliceRange or ExtendSliceRange.
    sliceSlider = new wxSlider(this, ID_SLICE_SLIDER, 0, 0, 63, wxPoint(380, 2), wxSize(160, -1),
                               wxSL_HORIZONTAL);
    wxArrayString sizes;
    sizes.Add("128");
    sizes.Add("256");
    sizes.Add("512");
    // Wide enough for "512" beside the drop-down button with this system's fonts
    // (the layout's 60 pixels showed one digit), and no wider than the gap to
    // the next label.
    const wxSize comboSize(78, -1);
    // The combo boxes are editable, so sizes other than the three listed can be typed.
    nxCombo =
        new wxComboBox(this, wxID_ANY, "256", wxPoint(90, 2), comboSize, sizes, wxCB_DROPDOWN);
    nyCombo =
        new wxComboBox(this, wxID_ANY, "256", wxPoint(190, 2), comboSize, sizes, wxCB_DROPDOWN);
    nzText = new wxTextCtrl(this, wxID_ANY, "", wxPoint(290, 2), wxSize(56, -1));
    // Enter in the slice field must reach OnSliceTextChange.
    sliceText = new wxTextCtrl(this, ID_SLICE_TEXT, "0", wxPoint(540, 2), wxSize(56, -1),
                               wxTE_PROCESS_ENTER);
    nxLabel = new wxStaticText(this, wxID_ANY, "Nx:", wxPoint(70, 5));
    nyLabel = new wxStaticText(this, wxID_ANY, "Ny:", wxPoint(170, 5));
    nzLabel = new wxStaticText(this, wxID_ANY, "Nz:", wxPoint(270, 5));
    sliceLabel = new wxStaticText(this, wxID_ANY, "Slice:", wxPoint(350, 5));
    // Empty until ShowKeptOptions names the kept options.
    keptOptions = new wxStaticText(this, wxID_ANY, "", wxPoint(604, 5));
    keptOptions->SetForegroundColour(wxColour(160, 80, 0));

    refreshButton->SetToolTip("Draw the panes again");
    sliceSlider->SetToolTip("The slice every pane shows, counted from 0 (wheel, Page Up/Down, "
                            "Home, End)");
    sliceText->SetToolTip("Type a slice number, counted from 0, and press Enter");
    nxCombo->SetToolTip("Columns of a .dat file (taken from the run's .cdi file when there is "
                        "one)");
    nyCombo->SetToolTip("Rows of a .dat file");
    nzText->SetToolTip("Slices of a .dat file");
    for (wxStaticText* label : {nxLabel, nyLabel, nzLabel})
        label->SetToolTip("Sizes of a .dat file, which holds only its values");
    sliceLabel->SetToolTip("The slice every pane shows, counted from 0");
    keptOptions->SetToolTip("Options kept from an earlier session (menu Options)");

    // Every control at its full height: the strip grows to the tallest and
    // centres the rest in it.
    int tallest = 0;
    // Two passes: the first finds the tallest best height, the second centres each control in it,
    // e.g. tallest 28 and height 22 give y = 2 + 3 = 5. The minimum height of tallest + 4 leaves 2
    // pixels above and below.
    for (wxWindow* child : GetChildren())
        tallest = std::max(tallest, child->GetBestSize().y);
    for (wxWindow* child : GetChildren()) {
        const int height = child->GetBestSize().y;
        child->SetSize(child->GetPosition().x, 2 + (tallest - height) / 2, child->GetSize().x,
                       height);
    }
    SetMinSize(wxSize(-1, tallest + 4));
    Relayout();
    // The strip is placed again on every resize; Skip lets the default size handling run as well.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        Relayout();
        event.Skip();
    });

    Bind(wxEVT_SLIDER, &cdivTopPanel::OnSliceScroll, this, ID_SLICE_SLIDER);
    Bind(wxEVT_TEXT_ENTER, &cdivTopPanel::OnSliceTextChange, this, ID_SLICE_TEXT);
    Bind(wxEVT_BUTTON, &cdivTopPanel::OnRedrawButtonClick, this, ID_REFRESH_BUTTON);
}

cdivTopPanel::~cdivTopPanel()
{
    // The panel owns the last error dialog it built; deleting a null pointer does nothing.
    delete errorDialog;
}

void cdivTopPanel::RequestRepaint()
{
    if (hooks.requestRepaint)
        hooks.requestRepaint();
    else
        GetParent()->Refresh(true);
}

void cdivTopPanel::OnSliceScroll(wxCommandEvent&)
{
    // ChangeValue sends no text event, so updating the field does not call back into the slice
    // handlers.
    sliceText->ChangeValue(wxString::Format("%d", sliceSlider->GetValue()));
    RequestRepaint();
}

void cdivTopPanel::OnSliceTextChange(wxCommandEvent&)
{
    long slice = 0;
    // A number out of range is clamped, not refused: 99 with a maximum of 63 shows slice 63. The
    // repaint happens even when the slice did not change.
    if (sliceText->GetValue().ToLong(&slice, 10)) {
        const long lowest = sliceSlider->GetMin();
        const long highest = sliceSlider->GetMax();
        sliceSlider->SetValue(static_cast<int>(std::clamp(slice, lowest, highest)));
        // The field shows the slice the slider took, and the panes show it now.
        sliceText->ChangeValue(wxString::Format("%d", sliceSlider->GetValue()));
        RequestRepaint();
        return;
    }
    // The typed text is kept for the message before the field is reset.
    const wxString typed = sliceText->GetValue();
    // The field goes back to the slice shown.
    sliceText->ChangeValue(wxString::Format("%d", sliceSlider->GetValue()));
    // Only one error dialog is kept: the one before it is deleted first.
    delete errorDialog;
    errorDialog = new wxMessageDialog(
        this,
        wxString::Format("Error: Could not take \"%s\" as a slice: type a whole number from %d to "
                         "%d.",
                         typed, sliceSlider->GetMin(), sliceSlider->GetMax()),
        "Error Message", wxOK);
    cdiShowModal(*errorDialog);
}

void cdivTopPanel::OnRedrawButtonClick(wxCommandEvent&)
{
    RequestRepaint();
}

int cdivTopPanel::Slice() const
{
    return sliceSlider->GetValue();
}

void cdivTopPanel::SetSliceRange(int count)
{
    // A count of 0 or less gives the range 0 ... 0.
    sliceSlider->SetRange(0, std::max(count - 1, 0));
    sliceSlider->SetValue(0);
    sliceText->ChangeValue("0");
}

void cdivTopPanel::ExtendSliceRange(int count)
{
    // Unlike SetSliceRange, the slice shown stays where the new range allows, e.g. slice 40 with a
    // count of 30 becomes 29. No repaint is asked for.
    const int slice = sliceSlider->GetValue();
    const int last = std::max(count - 1, 0);
    sliceSlider->SetRange(0, last);
    sliceSlider->SetValue(std::clamp(slice, 0, last));
    sliceText->ChangeValue(wxString::Format("%d", sliceSlider->GetValue()));
}

void cdivTopPanel::StepSlice(int delta)
{
    // When the clamped slice equals the current one, e.g. at either end of the range, nothing
    // changes and no repaint is asked for.
    const long wanted = static_cast<long>(sliceSlider->GetValue()) + delta;
    const int slice =
        static_cast<int>(std::clamp<long>(wanted, sliceSlider->GetMin(), sliceSlider->GetMax()));
    if (slice == sliceSlider->GetValue())
        return;
    sliceSlider->SetValue(slice);
    sliceText->ChangeValue(wxString::Format("%d", slice));
    RequestRepaint();
}

void cdivTopPanel::ShowVolumeSize(int nx, int ny, int nz)
{
    nxCombo->SetValue(wxString::Format("%d", nx));
    nyCombo->SetValue(wxString::Format("%d", ny));
    nzText->ChangeValue(wxString::Format("%d", nz));
}

void cdivTopPanel::ShowKeptOptions(const wxString& names)
{
    // The names are kept for Relayout, which may show only their count; the tooltip always lists
    // them all.
    keptNames = names;
    keptOptions->SetToolTip(names.empty()
                                ? wxString("Options kept from an earlier session (menu Options)")
                                : "Options kept from an earlier session (menu Options): " + names);
    Relayout();
}

namespace {

constexpr int StripGap = 8;
constexpr int LabelGap = 4;
constexpr int MinSliderWidth = 60;
constexpr int MaxSliderWidth = 160;

// "Kept: 3 options" for names "a, b, c".
wxString KeptCount(const wxString& names)
{
    // The names are counted by their commas: "a, b, c" has two, so three options.
    const int count = static_cast<int>(names.Freq(',')) + 1;
    return count == 1 ? wxString("Kept: 1 option") : wxString::Format("Kept: %d options", count);
}

} // namespace

int cdivTopPanel::MinimumWidth() const
{
    // The same sum as Relayout, with the slider at MinSliderWidth and the kept options shown as
    // the count text of three options.
    int x = 2 + std::max(refreshButton->GetSize().x, refreshButton->GetBestSize().x) + StripGap;
    for (wxStaticText* label : {nxLabel, nyLabel, nzLabel})
        x += label->GetTextExtent(label->GetLabel()).x + LabelGap + StripGap;
    x += nxCombo->GetSize().x + nyCombo->GetSize().x + nzText->GetSize().x;
    x += sliceLabel->GetTextExtent(sliceLabel->GetLabel()).x + LabelGap;
    x += MinSliderWidth + StripGap + sliceText->GetSize().x + StripGap;
    return x + keptOptions->GetTextExtent(KeptCount("a, b, c")).x + 4;
}

void cdivTopPanel::Relayout()
{
    int x = 2;
    // Puts a control at the running x, keeping its y and height, and moves x past it; SetSize is
    // called only when the rectangle changes.
    const auto place = [&x](wxWindow* control, int width) {
        const wxRect rect(x, control->GetPosition().y, width, control->GetSize().y);
        if (control->GetRect() != rect)
            control->SetSize(rect);
        x += width;
    };
    const auto text = [](wxStaticText* label) { return label->GetTextExtent(label->GetLabel()).x; };
    place(refreshButton, std::max(refreshButton->GetSize().x, refreshButton->GetBestSize().x));
    x += StripGap;
    const std::pair<wxStaticText*, wxWindow*> fields[] = {
        {nxLabel, nxCombo}, {nyLabel, nyCombo}, {nzLabel, nzText}};
    for (const auto& field : fields) {
        place(field.first, text(field.first));
        x += LabelGap;
        place(field.second, field.second->GetSize().x);
        x += StripGap;
    }
    place(sliceLabel, text(sliceLabel));
    x += LabelGap;
    const int after = StripGap + sliceText->GetSize().x + StripGap;
    // The width left for the slider and the kept text once the slice field and its gaps are set
    // aside, less a 4-pixel right margin.
    const int room = GetClientSize().x - x - after - 4;
    wxString kept = keptNames.empty() ? wxString() : "Kept: " + keptNames;
    // When the full names would leave the slider less than MinSliderWidth, only their count is
    // shown.
    if (!kept.empty() && room - keptOptions->GetTextExtent(kept).x < MinSliderWidth)
        kept = KeptCount(keptNames);
    const int keptWidth = kept.empty() ? 0 : keptOptions->GetTextExtent(kept).x;
    // The slider gets what the kept text leaves, within 60 ... 160: room 300 with kept text 100
    // gives 160, room 150 with kept text 100 gives 60.
    place(sliceSlider, std::clamp(room - keptWidth, MinSliderWidth, MaxSliderWidth));
    x += StripGap;
    place(sliceText, sliceText->GetSize().x);
    x += StripGap;
    if (keptOptions->GetLabel() != kept)
        keptOptions->SetLabel(kept);
    // A width of at least 1 pixel, even when there is no text.
    place(keptOptions, std::max(keptWidth, 1));
}
