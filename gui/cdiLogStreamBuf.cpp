// Sends a standard stream into a text control, whole lines at a time, while it lives.
#include "cdiLogStreamBuf.h"

#include <wx/textctrl.h>

namespace {

// The pipeline writes ASCII, but file names may be in any encoding: fall back
// to Latin-1 so that no byte sequence makes a line vanish.
wxString ToWxString(const std::string& text)
{
    wxString converted = wxString::FromUTF8(text.data(), text.size());
    if (converted.empty() && !text.empty())
        converted = wxString(text.data(), wxConvISO8859_1, text.size());
    return converted;
}

} // namespace

cdiLogStreamBuf::cdiLogStreamBuf(wxTextCtrl* target_, std::ostream& stream_,
                                 std::chrono::milliseconds repaintInterval_)
    : target(target_), stream(stream_), previous(stream_.rdbuf()),
      repaintInterval(repaintInterval_), lastRepaint(std::chrono::steady_clock::now())
{
    stream.flush();
    stream.rdbuf(this);
}

cdiLogStreamBuf::~cdiLogStreamBuf()
{
    stream.rdbuf(previous);
    Append(false);
}

cdiLogStreamBuf::int_type cdiLogStreamBuf::overflow(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    pending.push_back(c);
    if (c == '\n')
        Append(true);
    return ch;
}

std::streamsize cdiLogStreamBuf::xsputn(const char* text, std::streamsize count)
{
    pending.append(text, static_cast<std::size_t>(count));
    if (std::char_traits<char>::find(text, static_cast<std::size_t>(count), '\n'))
        Append(true);
    return count;
}

int cdiLogStreamBuf::sync()
{
    Append(false);
    return 0;
}

void cdiLogStreamBuf::Append(bool wholeLinesOnly)
{
    std::size_t end = pending.size();
    if (wholeLinesOnly) {
        const std::size_t lastLineEnd = pending.rfind('\n');
        if (lastLineEnd == std::string::npos)
            return;
        end = lastLineEnd + 1;
    }
    if (end == 0)
        return;
    if (target)
        target->AppendText(ToWxString(pending.substr(0, end)));
    pending.erase(0, end);

    const auto now = std::chrono::steady_clock::now();
    if (target && now - lastRepaint >= repaintInterval) {
        // Update() alone does not repaint a GTK text control; Refresh() first does.
        target->Refresh();
        target->Update();
        lastRepaint = now;
    }
}
