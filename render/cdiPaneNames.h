// Captions that tell the viewer's panes apart by their files.
#pragma once

#include <string>
#include <vector>

// Each path's file name; where two different files share a name, as many of
// their folders as make the two differ ("run1/Jz.dat" and "run2/Jz.dat").
// Paths split at '/'; an empty path gives an empty name, the same path twice
// the same name.
std::vector<std::string> cdiPaneNames(const std::vector<std::string>& paths);
