// Modal dialogs without tooltips of the window behind: GTK 3 ignores
// wxToolTip::Enable, so the tooltips are taken off the controls for the time
// the dialog is up (taking one off hides it if it is shown).
#include "cdiModal.h"

#include <utility>
#include <vector>

#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>
#include <wx/window.h>

namespace {

// The tooltips of a window and everything in it, taken off while this lives.
class TooltipsOff {
  public:
    explicit TooltipsOff(wxWindow* top)
    {
        if (top)
            TakeOff(top);
    }
    ~TooltipsOff()
    {
        for (auto& [window, text] : taken)
            if (window) // a window destroyed meanwhile has nothing to restore
                window->SetToolTip(text);
    }
    TooltipsOff(const TooltipsOff&) = delete;
    TooltipsOff& operator=(const TooltipsOff&) = delete;

  private:
    void TakeOff(wxWindow* window)
    {
        if (window->GetToolTip()) {
            taken.emplace_back(window, window->GetToolTipText());
            window->UnsetToolTip();
        }
        for (wxWindow* child : window->GetChildren())
            if (!child->IsTopLevel()) // other windows keep theirs
                TakeOff(child);
    }

    std::vector<std::pair<wxWeakRef<wxWindow>, wxString>> taken;
};

} // namespace

int cdiShowModal(wxDialog& dialog)
{
    wxWindow* parent = dialog.GetParent();
    const TooltipsOff off(parent ? wxGetTopLevelParent(parent) : nullptr);
    return dialog.ShowModal();
}

int cdiMessageBox(const wxString& message, const wxString& caption, long style, wxWindow* parent)
{
    // As wxMessageBox does: the dialog's return code turned into wxYES, wxOK, ...
    wxMessageDialog dialog(parent, message, caption, style);
    switch (cdiShowModal(dialog)) {
    case wxID_OK:
        return wxOK;
    case wxID_YES:
        return wxYES;
    case wxID_NO:
        return wxNO;
    case wxID_HELP:
        return wxHELP;
    default:
        return wxCANCEL;
    }
}
