// The viewer's control strip: raw volume sizes, slice selector and Refresh button.
#pragma once

#include <wx/panel.h>

#include "cdivPanelHooks.h"

class wxButton;
class wxComboBox;
class wxMessageDialog;
class wxSlider;
class wxStaticText;
class wxTextCtrl;

class cdivTopPanel : public wxPanel {
  public:
    // hooks: how the panel asks its window for a repaint; without them it
    // repaints its parent.
    cdivTopPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                 long style, const wxString& name, cdivPanelHooks hooks = {});
    ~cdivTopPanel() override;

    void OnSliceScroll(wxCommandEvent& event);
    void OnSliceTextChange(wxCommandEvent& event);
    void OnRedrawButtonClick(wxCommandEvent& event);

    // The slice the panes show, counted from 0 as NIfTI tools count it.
    int Slice() const;
    // Slider range 0 ... count - 1, at the first slice.
    void SetSliceRange(int count);
    // Slider range 0 ... count - 1, keeping the slice shown when the range still has it.
    void ExtendSliceRange(int count);
    // Moves the slider by delta within its range and shows the slice at once.
    void StepSlice(int delta);
    // Shows a volume's sizes in the Nx, Ny and Nz fields.
    void ShowVolumeSize(int nx, int ny, int nz);
    // Names the options kept from an earlier session that change what the
    // panes show (empty: none).
    void ShowKeptOptions(const wxString& names);
    // The narrowest strip that shows every control whole, the slice slider at
    // its shortest and the kept options at least as a count.
    int MinimumWidth() const;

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
    wxStaticText* keptOptions = nullptr;

  private:
    cdivPanelHooks hooks;
    wxString keptNames;

    // Places the controls one after another for the strip's width: labels as
    // wide as their text, the slider as long as the room left allows, the kept
    // options named when they fit, else counted (their tooltip names them).
    void Relayout();

    // Asks the viewer window for a full repaint and hides the crosshair until it is done.
    void RequestRepaint();
};
