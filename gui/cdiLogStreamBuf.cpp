// Collects the text of a stream, from any thread, and hands it over in whole lines.
#include "cdiLogStreamBuf.h"

#include <utility>

cdiLogStreamBuf::cdiLogStreamBuf(std::function<void()> ready_) : ready(std::move(ready_)) {}

std::string cdiLogStreamBuf::Take()
{
    std::lock_guard<std::mutex> hold(lock);
    std::string text;
    // Swapping leaves readyText empty, so the next MakeReady reports it as empty and the ready
    // callback fires again for the next batch.
    text.swap(readyText);
    return text;
}

void cdiLogStreamBuf::Finish()
{
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> hold(lock);
        wasEmpty = MakeReady(false);
    }
    // Notify runs after the lock is released, so the callback never runs while the lock is held.
    Notify(wasEmpty);
}

cdiLogStreamBuf::int_type cdiLogStreamBuf::overflow(int_type ch)
{
    // End of file is not a character: nothing is stored, and a value other than eof is returned to
    // report success.
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> hold(lock);
        pending.push_back(c);
        if (c == '\n')
            wasEmpty = MakeReady(true);
    }
    Notify(wasEmpty);
    return ch;
}

std::streamsize cdiLogStreamBuf::xsputn(const char* text, std::streamsize count)
{
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> hold(lock);
        pending.append(text, static_cast<std::size_t>(count));
        // Only the new text is searched, because between calls pending never holds a line end;
        // each one was moved out when it arrived.
        if (std::char_traits<char>::find(text, static_cast<std::size_t>(count), '\n'))
            wasEmpty = MakeReady(true);
    }
    Notify(wasEmpty);
    return count;
}

int cdiLogStreamBuf::sync()
{
    Finish();
    return 0;
}

bool cdiLogStreamBuf::MakeReady(bool wholeLinesOnly)
{
    std::size_t end = pending.size();
    if (wholeLinesOnly) {
        // For example, pending "ab\ncd" has its last line end at 2, so end is 3: "ab\n" becomes
        // ready and "cd" waits.
        const std::size_t lastLineEnd = pending.rfind('\n');
        if (lastLineEnd == std::string::npos)
            return false;
        end = lastLineEnd + 1;
    }
    // With nothing to move, for instance a Finish with no open line, no callback is caused.
    if (end == 0)
        return false;
    const bool wasEmpty = readyText.empty();
    readyText.append(pending, 0, end);
    pending.erase(0, end);
    return wasEmpty;
}

void cdiLogStreamBuf::Notify(bool wasEmpty) const
{
    if (wasEmpty && ready)
        ready();
}

wxString cdiLogStreamBuf::ToText(const std::string& bytes)
{
    wxString text;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        // A last piece without a line end runs to the end of bytes and is converted as its own
        // line.
        end = end == std::string::npos ? bytes.size() : end + 1;
        const char* line = bytes.data() + start;
        const std::size_t length = end - start;
        wxString converted = wxString::FromUTF8(line, length);
        if (converted.empty())
            converted = wxString(line, wxConvISO8859_1, length);
        text += converted;
        start = end;
    }
    return text;
}
