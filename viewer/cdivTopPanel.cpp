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

#include "cdivGlobals.h"

cdivTopPanel::cdivTopPanel(wxWindow* parent, wxWindowID, const wxPoint& pos, const wxSize& size,
                           long style, const wxString& name, cdivPanelHooks panelHooks)
    : wxPanel(parent, wxID_ANY, pos, size, style, name), hooks(std::move(panelHooks))
{
    refreshButton = new wxButton(this, ID_REFRESH_BUTTON, "Refresh", wxPoint(2, 2), wxSize(60, -1));
    sliceSlider = new wxSlider(this, ID_SLICE_SLIDER, 1, 1, 64, wxPoint(380, 2), wxSize(160, -1),
                               wxSL_HORIZONTAL);
    wxArrayString sizes;
    sizes.Add("128");
    sizes.Add("256");
    sizes.Add("512");
    // Wide enough for "512" beside the drop-down button with this system's fonts
    // (the layout's 60 pixels showed one digit), and no wider than the gap to
    // the next label.
    const wxSize comboSize(78, -1);
    nxCombo =
        new wxComboBox(this, wxID_ANY, "256", wxPoint(90, 2), comboSize, sizes, wxCB_DROPDOWN);
    nyCombo =
        new wxComboBox(this, wxID_ANY, "256", wxPoint(190, 2), comboSize, sizes, wxCB_DROPDOWN);
    nzText = new wxTextCtrl(this, wxID_ANY, "", wxPoint(290, 2), wxSize(56, -1));
    // Enter in the slice field must reach OnSliceTextChange.
    sliceText = new wxTextCtrl(this, ID_SLICE_TEXT, "1", wxPoint(540, 2), wxSize(56, -1),
                               wxTE_PROCESS_ENTER);
    nxLabel = new wxStaticText(this, wxID_ANY, "Nx:", wxPoint(70, 5));
    nyLabel = new wxStaticText(this, wxID_ANY, "Ny:", wxPoint(170, 5));
    nzLabel = new wxStaticText(this, wxID_ANY, "Nz:", wxPoint(270, 5));
    sliceLabel = new wxStaticText(this, wxID_ANY, "Slice:", wxPoint(350, 5));

    Bind(wxEVT_SLIDER, &cdivTopPanel::OnSliceScroll, this, ID_SLICE_SLIDER);
    Bind(wxEVT_TEXT_ENTER, &cdivTopPanel::OnSliceTextChange, this, ID_SLICE_TEXT);
    Bind(wxEVT_BUTTON, &cdivTopPanel::OnRedrawButtonClick, this, ID_REFRESH_BUTTON);
}

cdivTopPanel::~cdivTopPanel()
{
    delete errorDialog;
}

void cdivTopPanel::RequestRepaint()
{
    if (hooks.requestRepaint)
        hooks.requestRepaint();
    else
        GetParent()->Refresh(true);
    performedRefresh = 'y';
}

void cdivTopPanel::OnSliceScroll(wxCommandEvent&)
{
    sliceText->ChangeValue(wxString::Format("%d", sliceSlider->GetValue()));
    RequestRepaint();
}

void cdivTopPanel::OnSliceTextChange(wxCommandEvent&)
{
    long slice = 0;
    if (sliceText->GetValue().ToLong(&slice, 10)) {
        const long lowest = sliceSlider->GetMin();
        const long highest = sliceSlider->GetMax();
        sliceSlider->SetValue(static_cast<int>(std::clamp(slice, lowest, highest)));
        // The field shows the slice the slider took, and the panes show it now.
        sliceText->ChangeValue(wxString::Format("%d", sliceSlider->GetValue()));
        RequestRepaint();
        return;
    }
    delete errorDialog;
    errorDialog = new wxMessageDialog(this, "Error: Cound not convert Slice value to an integer",
                                      "Error Message", wxOK);
    errorDialog->ShowModal();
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
    sliceSlider->SetRange(1, count);
    sliceSlider->SetValue(1);
    sliceText->ChangeValue("1");
}

void cdivTopPanel::ExtendSliceRange(int count)
{
    const int slice = sliceSlider->GetValue();
    sliceSlider->SetRange(1, std::max(count, 1));
    sliceSlider->SetValue(std::clamp(slice, 1, std::max(count, 1)));
    sliceText->ChangeValue(wxString::Format("%d", sliceSlider->GetValue()));
}

void cdivTopPanel::StepSlice(int delta)
{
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
