// The viewer's control strip: raw volume sizes, slice selector and Refresh button.
#pragma once

#include <wx/panel.h>

class wxButton;
class wxComboBox;
class wxMessageDialog;
class wxSlider;
class wxStaticText;
class wxTextCtrl;

class cdivTopPanel : public wxPanel {
  public:
    cdivTopPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                 long style, const wxString& name);
    ~cdivTopPanel() override;

    void OnSliceScroll(wxCommandEvent& event);
    void OnSliceTextChange(wxCommandEvent& event);
    void OnRedrawButtonClick(wxCommandEvent& event);

    wxButton* refreshButton = nullptr;
    wxMessageDialog* errorDialog = nullptr;
    wxSlider* sliceSlider = nullptr;
    wxComboBox* nxCombo = nullptr;
    wxComboBox* nyCombo = nullptr;
    wxTextCtrl* nzText = nullptr;
    wxTextCtrl* sliceText = nullptr;
    wxStaticText* nxLabel = nullptr;
    wxStaticText* nyLabel = nullptr;
    wxStaticText* nzLabel = nullptr;
    wxStaticText* sliceLabel = nullptr;

  private:
    // Asks the viewer window for a full repaint and hides the crosshair until it is done.
    void RequestRepaint();
};
