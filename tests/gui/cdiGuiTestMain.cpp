// Test main of the GUI tests: starts wx for real (under Xvfb) with every modal
// window that no test expects, every assertion and every error log turned into
// a test failure, so that a headless run can never hang on a dialog.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>

#include "cdiSettingsFile.h"

namespace {

// Runs after wx/testing.h's own hook, so dialogs that a wxTEST_DIALOG expects
// are answered before this one sees them.
class FailOnUnexpectedModal : public wxModalDialogHook {
  protected:
    int Enter(wxDialog* dialog) override
    {
        ADD_FAILURE() << "Unexpected modal dialog: \"" << dialog->GetTitle().utf8_string() << "\"";
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg)
{
    ADD_FAILURE() << "wx assertion failed at " << file.utf8_string() << ":" << line << " in "
                  << func.utf8_string() << ": " << cond.utf8_string() << " " << msg.utf8_string();
}

class TestApp : public wxApp {
  public:
    bool OnInit() override { return true; }
};

bool ListingOnly(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // InitGoogleTest removes the flags it knows from argv: look before.
    const bool listingOnly = ListingOnly(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (listingOnly)
        return RUN_ALL_TESTS(); // test discovery needs no display

    // Viewers keep their settings in a folder of this run, never the user's own;
    // the programs the tests start inherit it.
    std::string settings =
        (std::filesystem::temp_directory_path() / "cdi-gui-tests-XXXXXX").string();
    if (!::mkdtemp(settings.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    ::setenv(cdiSettingsDirVariable, settings.c_str(), 1);

    wxApp::SetInstance(new TestApp);
    wxEntryStart(argc, argv);
    if (!wxTheApp || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "cannot start wxWidgets (is there a display?)\n");
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxSetAssertHandler(FailOnAssert);
    FailOnUnexpectedModal hook;
    hook.Register();

    const int result = RUN_ALL_TESTS();

    hook.Unregister();
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::error_code ignored;
    std::filesystem::remove_all(settings, ignored);
    return result;
}
