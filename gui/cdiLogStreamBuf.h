// Collects the text of a stream, from any thread, and hands it over in whole lines.
#pragma once

#include <functional>
#include <mutex>
#include <streambuf>
#include <string>

#include <wx/string.h>

// A run writes its log on its own thread; the window takes the text on its
// thread. Text is held until a line end (or a flush) arrives, so that the
// window never shows half a line that a later "Done." completes, and is then
// ready to be taken in one piece: appending a character at a time is slow on
// GTK. Writes and takes may come from different threads.
class cdiLogStreamBuf : public std::streambuf {
  public:
    // ready, when given, is called on the writing thread whenever text becomes
    // ready to take while none was waiting: one call per batch, so the taker
    // may take everything at once. It must not block.
    explicit cdiLogStreamBuf(std::function<void()> ready = {});
    cdiLogStreamBuf(const cdiLogStreamBuf&) = delete;
    cdiLogStreamBuf& operator=(const cdiLogStreamBuf&) = delete;

    // The text ready so far, in the order written; it is taken only once.
    std::string Take();
    // Makes an open line ready too (the writer has finished).
    void Finish();

    // Log bytes as the window shows them. The pipeline writes ASCII, but file
    // names and descriptions may come in any encoding: a line that is not UTF-8
    // is read as Latin-1, so that no byte sequence makes a line vanish.
    static wxString ToText(const std::string& bytes);

  protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

  private:
    // Moves the pending text up to its last line end, or all of it, to the
    // ready text. Called with the lock held; true when ready was empty before.
    bool MakeReady(bool wholeLinesOnly);
    void Notify(bool wasEmpty) const;

    std::function<void()> ready;
    std::mutex lock;
    std::string pending;
    std::string readyText;
};
