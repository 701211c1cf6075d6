// Modal dialogs shown with no tooltip of the windows behind them left in view.
#pragma once

#include <wx/string.h>

class wxDialog;
class wxWindow;

// Shows the dialog modally and gives its answer. While it is up, no control of
// the window it belongs to (its parent's top-level window) has a tooltip: one
// shown already is hidden, and none can appear over the dialog from a pointer
// that rested on a control before it opened. The tooltips come back after.
int cdiShowModal(wxDialog& dialog);

// wxMessageBox's answer for the same style, through cdiShowModal.
int cdiMessageBox(const wxString& message, const wxString& caption, long style, wxWindow* parent);
