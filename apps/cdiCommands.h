// Subcommands of the cdi command-line program; each returns the exit status.
#pragma once

// argv[0] is the subcommand's name; the arguments follow.
int cdiProcessCommand(int argc, char** argv);
int cdiPhantomCommand(int argc, char** argv);
int cdiRenderCommand(int argc, char** argv);
int cdiExportCommand(int argc, char** argv);
int cdiCheckCommand(int argc, char** argv);
