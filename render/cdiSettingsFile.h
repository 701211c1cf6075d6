// Where the viewer keeps its settings between sessions, and which of a settings
// file's lines are worth reading.
#pragma once

#include <string>

#include "cdiOverlay.h"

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

// The viewer's overlay as one settings value: "BASE OVER OPACITY THRESHOLD"
// (panes 1 ... 6, then two numbers written so that they read back exactly),
// or an empty text for no overlay.
std::string cdiOverlaySetting(const cdiOverlayChoice& choice);

// The overlay a settings value gives: exactly four fields separated by single
// spaces, two pane numbers and two numbers that make an active choice. Any
// other text gives no overlay (false, and a default choice).
bool cdiReadOverlaySetting(const std::string& text, cdiOverlayChoice& choice);
