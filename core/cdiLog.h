// The log of a run: plain text lines on a stream, with the three levels of detail.
#pragma once

#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

// A run's log and every error line of the core go through a cdiLog. The level
// (the parameter file's message_level) selects what is written: Always, always;
// Progress, at level a or m; Detail, at level a only. Texts are written without a
// line end unless one is asked for, so that a later text (often "Done.") continues
// the line; the log remembers whether a line is open, so that Error starts a line
// of its own.
//
// Core code writes its messages to cdiLog::Current(): the log that a cdiLogScope
// made current on the calling thread, or else a log on std::cout.
class cdiLog {
  public:
    explicit cdiLog(std::ostream& stream = std::cout) : out(&stream) {}
    cdiLog(const cdiLog&) = delete;
    cdiLog& operator=(const cdiLog&) = delete;

    void SetLevel(char level);

    void Always(const std::string& text) { Write(text); }
    void Progress(const std::string& text)
    {
        if (progress)
            Write(text);
    }
    void Detail(const std::string& text)
    {
        if (detail)
            Write(text);
    }
    void EndAlways() { End(); }
    void EndProgress()
    {
        if (progress)
            End();
    }
    void EndDetail()
    {
        if (detail)
            End();
    }
    // Someone else has ended the open line.
    void LineEnded() { lineOpen = false; }
    // "ERROR: " and text on a line of its own.
    void Error(const std::string& text);
    // "WARNING: " and text on a line of its own.
    void Warning(const std::string& text);

    // A whole line made of the parts, written where the stream stands (an open line
    // is continued, as the core's messages always have been), and a line end.
    template <typename... Parts> void Line(const Parts&... parts)
    {
        std::ostringstream text;
        (text << ... << parts);
        WriteLine(text.str());
    }

    std::ostream& Stream() { return *out; }

    // The log of the calling thread: the innermost cdiLogScope's, or one on std::cout.
    static cdiLog& Current();

  private:
    friend class cdiLogScope;
    void Write(const std::string& text);
    void End();
    void WriteLine(const std::string& text);

    std::ostream* out;
    std::mutex lock;
    bool detail = false;
    bool progress = false;
    bool lineOpen = false;
};

// Makes a log the current one of the calling thread while the scope lives.
class cdiLogScope {
  public:
    explicit cdiLogScope(cdiLog& log);
    ~cdiLogScope();
    cdiLogScope(const cdiLogScope&) = delete;
    cdiLogScope& operator=(const cdiLogScope&) = delete;

  private:
    cdiLog* previous;
};
