// The window icon of every top-level window: "rurereved.ive" in the working folder.
#pragma once

class wxTopLevelWindow;

// Sets the 16 x 16 image of the icon file as the window's icon. A missing or
// unreadable file leaves the window without an icon and shows no error window.
void cdiSetWindowIcon(wxTopLevelWindow* window);
