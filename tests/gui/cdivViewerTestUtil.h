// Helpers of the viewer's GUI tests: a shown viewer window, volume files, loads
// through the testing hooks of the file dialog, waiting for paints, reading pixels.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

#include "cdiPaneLayout.h"
#include "cdiScalarDataset.h"
#include "cdiSettingsFile.h"
#include "cdiTestUtil.h"
#include "cdiVTKWriter.h"
#include "cdiViewerFrame.h"
#include "cdivGlobals.h"
#include "cdivMainPanel.h"
#include "cdivTopPanel.h"

namespace cdivtest {

inline void WriteVolume(const cdiScalarDataset& volume, const std::string& name, bool vtk = false)
{
    cdiVTKWriter writer;
    writer.SetSize(volume.GetNx(), volume.GetNy(), volume.GetNz());
    writer.SetFilename(name.c_str());
    if (vtk)
        writer.WriteFile(volume);
    else
        writer.WriteRawBinary(volume);
}

// Runs the event loop until the main panel has painted once more (or 3 s passed).
inline bool WaitForPaint(cdivMainPanel* panel, long before)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (panel->GetPaintCount() == before && std::chrono::steady_clock::now() < end) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return panel->GetPaintCount() != before;
}

// Lets pending events and paints run for a while.
inline void Settle(int milliseconds = 100)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The main panel as it is on screen.
inline wxImage Grab(wxWindow* window)
{
    const wxSize size = window->GetClientSize();
    wxClientDC screen(window);
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
    }
    return bitmap.ConvertToImage();
}

// A whole top-level window as it is on the screen (X11 only).
inline wxImage GrabWindow(wxWindow* window)
{
    const wxRect rect = window->GetScreenRect();
    wxScreenDC screen;
    wxBitmap bitmap(rect.width, rect.height, 24);
    {
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    return bitmap.ConvertToImage();
}

inline wxColour Face()
{
    return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
}

inline wxColour PixelOf(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// A message box with this text and caption, answered with OK.
class ExpectMessageBox : public wxExpectModalBase<wxMessageDialog, ExpectMessageBox> {
  public:
    explicit ExpectMessageBox(const wxString& text, const wxString& title = "Error Message")
        : message(text), caption(title)
    {
    }

  protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetMessage(), message);
        EXPECT_EQ(dialog->GetCaption(), caption);
        return wxID_OK;
    }

  private:
    wxString message;
    wxString caption;
};

// Points the viewer's settings at a folder while it lives, and back afterwards.
class SettingsFolder {
  public:
    explicit SettingsFolder(const std::filesystem::path& folder)
    {
        if (const char* value = std::getenv(cdiSettingsDirVariable))
            previous = value;
        had = std::getenv(cdiSettingsDirVariable) != nullptr;
        setenv(cdiSettingsDirVariable, folder.c_str(), 1);
    }
    ~SettingsFolder()
    {
        if (had)
            setenv(cdiSettingsDirVariable, previous.c_str(), 1);
        else
            unsetenv(cdiSettingsDirVariable);
    }
    SettingsFolder(const SettingsFolder&) = delete;
    SettingsFolder& operator=(const SettingsFolder&) = delete;

  private:
    std::string previous;
    bool had = false;
};

// A shown viewer window in a fresh temporary folder, with settings of its own
// (the defaults); the working directory is put back afterwards, since a load
// changes it.
class ViewerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        previous = std::filesystem::current_path();
        settings = std::make_unique<SettingsFolder>(dir.Path() / "settings");
        // A tooltip where the pointer happens to rest would cover the pixels
        // read: tooltips off, and the pointer in the screen's corner, away from
        // the window (the display is the tests' own, one test at a time).
        wxToolTip::Enable(false);
        wxUIActionSimulator().MouseMove(0, 0);
        frame =
            new cdiViewerFrame("RUZOZIDUV Image Data Viewer", wxPoint(250, 150), wxSize(840, 770));
        frame->Show(true);
        top = frame->topPanel;
        main = frame->mainPanel;
        Settle(50);
        SizePanes(cdiPaneLayout::ReferenceSide);
    }

    // Resizes the window so that its panes have the given side.
    void SizePanes(int side)
    {
        const wxSize wanted(cdiPaneLayout::WidthFor(side), cdiPaneLayout::HeightFor(side));
        frame->SetClientSize(frame->GetClientSize() + wanted - main->GetClientSize());
        for (int i = 0; i < 100 && main->PaneSize().x != side; ++i)
            Settle(10);
        Settle(30);
        ASSERT_EQ(main->PaneSize().x, side);
    }

    void TearDown() override
    {
        frame->Destroy();
        Settle(20);
        std::filesystem::current_path(previous);
        settings.reset();
    }

    std::string File(const std::string& name) const { return dir.File(name); }

    // File, Open answered with the given path; further dialogs must be expected by the caller.
    void Open(const std::string& path)
    {
        wxTEST_DIALOG(OpenCommand(), wxExpectModal<wxFileDialog>(path));
    }

    // File, Open that must show one error box; returns its text.
    wxString OpenWithError(const std::string& path)
    {
        wxTEST_DIALOG(OpenCommand(), wxExpectModal<wxFileDialog>(path),
                      wxExpectModal<wxMessageDialog>(wxID_OK));
        return frame->errorDialog ? frame->errorDialog->GetMessage() : wxString();
    }

    void OpenCommand()
    {
        wxCommandEvent open(wxEVT_MENU, wxID_OPEN);
        open.SetEventObject(frame);
        frame->ProcessWindowEvent(open);
    }

    void Menu(int id)
    {
        wxCommandEvent command(wxEVT_MENU, id);
        command.SetEventObject(frame);
        frame->ProcessWindowEvent(command);
    }

    int SelectedPane() const
    {
        for (int k = 1; k <= 6; ++k)
            if (main->SelectRadio(k)->GetValue())
                return k;
        return 0;
    }

    void Mouse(wxEventType type, int x, int y, int modifiers = wxMOD_NONE)
    {
        wxMouseEvent event(type);
        event.SetPosition(wxPoint(x, y));
        event.SetShiftDown(modifiers & wxMOD_SHIFT);
        event.SetAltDown(modifiers & wxMOD_ALT);
        event.SetControlDown(modifiers & wxMOD_CONTROL);
        event.SetEventObject(main);
        main->ProcessWindowEvent(event);
    }

    // A click of the left (or right) button: press and release at one place.
    void Click(int x, int y) { ClickWith(wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, x, y); }
    void RightClick(int x, int y) { ClickWith(wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, x, y); }
    void ClickWith(wxEventType down, wxEventType up, int x, int y)
    {
        Mouse(down, x, y);
        Mouse(up, x, y);
    }
    // A drag from (x0, y0) to (x1, y1) through a point in between.
    void DragWith(wxEventType down, wxEventType up, int x0, int y0, int x1, int y1,
                  int modifiers = wxMOD_NONE)
    {
        Mouse(down, x0, y0, modifiers);
        Mouse(wxEVT_MOTION, (x0 + x1) / 2, (y0 + y1) / 2, modifiers);
        Mouse(wxEVT_MOTION, x1, y1, modifiers);
        Mouse(up, x1, y1, modifiers);
    }

    TempDir dir;
    std::unique_ptr<SettingsFolder> settings;
    std::filesystem::path previous;
    cdiViewerFrame* frame = nullptr;
    cdivTopPanel* top = nullptr;
    cdivMainPanel* main = nullptr;
};

} // namespace cdivtest

// Colours print as (r, g, b) in failure messages.
inline void PrintTo(const wxColour& colour, std::ostream* out)
{
    *out << "(" << int(colour.Red()) << ", " << int(colour.Green()) << ", " << int(colour.Blue())
         << ")";
}
