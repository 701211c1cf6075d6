// Where the viewer keeps its settings between sessions, and which of a settings
// file's lines are worth reading.
#pragma once

#include <string>

// The settings file, from the environment's values (null when unset):
//   CDI_CONFIG_DIR   -> CDI_CONFIG_DIR/viewer.conf (tests point it at a folder of their own)
//   XDG_CONFIG_HOME  -> XDG_CONFIG_HOME/cdi/viewer.conf, when it is an absolute path
//   HOME             -> HOME/.config/cdi/viewer.conf
// Empty values count as unset; with none of them, an empty text: nothing is kept.
std::string cdiSettingsPath(const char* configDir, const char* xdgConfigHome, const char* home);

// The same from the process's environment.
std::string cdiSettingsPath();

// The variable that overrides the settings folder.
constexpr const char* cdiSettingsDirVariable = "CDI_CONFIG_DIR";

// The lines of a settings file in the form the viewer writes them ("[Group]",
// "key=value"; keys and groups of letters, digits, "_", "-" and ".", groups
// also "/"), each ended by "\n"; every other line (blank, comment, garbage, a
// key without name, control characters) is left out, so that what is read is
// what the viewer could have written.
std::string cdiSettingsLines(const std::string& text);
