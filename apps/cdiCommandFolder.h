// What a command that writes into a folder does there as a run does: it holds the
// folder's lock while it reads and writes, and clears what killed commands left.
#pragma once

#include <string>

class cdiFolderLock;
class cdiRunControl;

// Takes the lock of folder for command ("cdi report"), as 'cdi process' takes it:
// while a run (or another command) holds it, waits, saying so once on standard
// error, or with noWait stops at once. A stop requested through control ends the
// wait. Once the lock is held, the temporary files that killed processes left in
// the folder are removed. False, with one line on standard error, when the command
// must stop instead.
bool cdiLockCommandFolder(cdiFolderLock& lock, const std::string& command,
                          const std::string& folder, bool noWait, const cdiRunControl& control);

// The line a command prints when a signal stopped it: its files not yet in place
// keep their earlier contents.
std::string cdiStoppedBySignal(const std::string& command);
