// Pixels of one viewer pane, computed without any GUI toolkit.
#pragma once
