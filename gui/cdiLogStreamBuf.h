// Sends a standard stream into a text control, whole lines at a time, while it lives.
#pragma once

#include <chrono>
#include <iostream>
#include <streambuf>
#include <string>

class wxTextCtrl;

// While an object lives, everything written to the stream is appended to the
// text control. Text is kept until a line end (or a flush) arrives and then
// appended in one piece, since appending character by character is slow on
// GTK. A long synchronous task (the pipeline) keeps the event loop from
// running, so the control is repainted by hand, at most once per repaint
// interval. The destructor appends what is left and gives the stream back its
// previous buffer, on every path out of the scope.
class cdiLogStreamBuf : public std::streambuf {
  public:
    explicit cdiLogStreamBuf(wxTextCtrl* target, std::ostream& stream = std::cout,
                             std::chrono::milliseconds repaintInterval = DefaultRepaintInterval);
    ~cdiLogStreamBuf() override;
    cdiLogStreamBuf(const cdiLogStreamBuf&) = delete;
    cdiLogStreamBuf& operator=(const cdiLogStreamBuf&) = delete;

    // A few repaints per second keep a long run visibly alive; each costs about 1 ms.
    static constexpr std::chrono::milliseconds DefaultRepaintInterval{250};

  protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

  private:
    // Appends the pending text up to its last line end, or all of it.
    void Append(bool wholeLinesOnly);

    wxTextCtrl* target;
    std::ostream& stream;
    std::streambuf* previous;
    std::string pending;
    std::chrono::milliseconds repaintInterval;
    std::chrono::steady_clock::time_point lastRepaint;
};
