// Tests of the stream buffer that sends std::cout into the main window's log.
#include "cdiLogStreamBuf.h"

#include <iostream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

namespace {

class LogControl {
  public:
    LogControl()
        : frame(new wxFrame(nullptr, wxID_ANY, "log test")),
          text(new wxTextCtrl(frame, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                              wxTE_MULTILINE | wxTE_READONLY))
    {
    }
    ~LogControl() { frame->Destroy(); }
    std::string Value() const { return text->GetValue().utf8_string(); }

    wxFrame* frame;
    wxTextCtrl* text;
};

} // namespace

TEST(cdiLogStreamBuf, AppendsWholeLinesAndTheRestWhenItEnds)
{
    LogControl log;
    std::ostringstream stream;
    {
        cdiLogStreamBuf redirect(log.text, stream);
        stream << "Reading System Variables from a.cdi...";
        EXPECT_EQ(log.Value(), "") << "no line end yet";
        stream << "Done.\n\nNext step";
        EXPECT_EQ(log.Value(), "Reading System Variables from a.cdi...Done.\n\n");
        stream.put('!');
        stream.put('\n');
        EXPECT_EQ(log.Value(), "Reading System Variables from a.cdi...Done.\n\nNext step!\n");
        stream << "unfinished";
    }
    EXPECT_EQ(log.Value(), "Reading System Variables from a.cdi...Done.\n\nNext step!\nunfinished");
    stream << "after";
    EXPECT_EQ(stream.str(), "after") << "the stream writes to its own buffer again";
}

TEST(cdiLogStreamBuf, FlushAppendsAnOpenLine)
{
    LogControl log;
    std::ostringstream stream;
    cdiLogStreamBuf redirect(log.text, stream);
    stream << "Computing Jz..." << std::flush;
    EXPECT_EQ(log.Value(), "Computing Jz...");
    stream << "Done." << std::endl;
    EXPECT_EQ(log.Value(), "Computing Jz...Done.\n");
}

TEST(cdiLogStreamBuf, RestoresCoutOnEveryPath)
{
    LogControl log;
    std::streambuf* const original = std::cout.rdbuf();
    try {
        cdiLogStreamBuf redirect(log.text);
        EXPECT_EQ(std::cout.rdbuf(), &redirect);
        std::cout << "before the throw\n";
        throw std::runtime_error("stage failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(std::cout.rdbuf(), original);
    EXPECT_EQ(log.Value(), "before the throw\n");
}

TEST(cdiLogStreamBuf, KeepsBytesThatAreNotUtf8)
{
    LogControl log;
    std::ostringstream stream;
    {
        cdiLogStreamBuf redirect(log.text, stream);
        stream << "Working Directory:  /data/M\xfcller\n";
        stream << "Selected CDI File:  M\xc3\xbcller.cdi\n";
    }
    EXPECT_EQ(log.Value(), "Working Directory:  /data/M\xc3\xbcller\n"
                           "Selected CDI File:  M\xc3\xbcller.cdi\n");
}

TEST(cdiLogStreamBuf, ManyLinesArriveInOrder)
{
    LogControl log;
    std::ostringstream stream, expected;
    {
        cdiLogStreamBuf redirect(log.text, stream, std::chrono::milliseconds(0));
        for (int i = 0; i < 500; ++i) {
            stream << "slice " << i << " of 500...";
            stream << "Done.\n";
            expected << "slice " << i << " of 500...Done.\n";
        }
    }
    EXPECT_EQ(log.Value(), expected.str());
}
