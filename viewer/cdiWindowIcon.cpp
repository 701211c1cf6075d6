// The window icon of every top-level window, loaded from the working folder.
#include "cdiWindowIcon.h"

#include <wx/bitmap.h>
#include <wx/filefn.h>
#include <wx/icon.h>
#include <wx/imagbmp.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/toplevel.h>

namespace {

const char* const IconFileName = "rurereved.ive";

// The image of the given size from an icon file that may hold several; an icon
// without that size is scaled from its first image. (wxIcon's own size request
// is ignored on GTK, which would pick the largest image.)
wxImage LoadIconImage(const wxString& fileName, const wxSize& size)
{
    const int count = wxImage::GetImageCount(fileName, wxBITMAP_TYPE_ICO);
    wxImage image;
    for (int index = 0; index < count; ++index)
        if (image.LoadFile(fileName, wxBITMAP_TYPE_ICO, index) && image.GetSize() == size)
            return image;
    if (!image.LoadFile(fileName, wxBITMAP_TYPE_ICO, 0))
        return wxImage();
    return image.Rescale(size.x, size.y, wxIMAGE_QUALITY_HIGH);
}

} // namespace

void cdiSetWindowIcon(wxTopLevelWindow* window)
{
    if (!wxFileExists(IconFileName))
        return;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO))
        wxImage::AddHandler(new wxICOHandler);
    wxLogNull quiet; // the loader's own errors would pop up as an error window
    const wxImage image = LoadIconImage(IconFileName, wxSize(16, 16));
    if (!image.IsOk())
        return;
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(image));
    window->SetIcon(icon);
}
