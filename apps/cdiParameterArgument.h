// The parameter file named on a command line: where the command opens it and which folder
// it works in, for process, check and export alike.
#pragma once

#include <string>

class cdiVariables;

struct cdiParameterArgument {
    std::string given; // as on the command line
    // The folder the command works in (the raw files are looked up there, the outputs
    // written there): the parameter file's own; empty for the current folder.
    std::string folder;
    // The file as the command opens it once in that folder: the bare name of a
    // regular file, the path as given for a stream.
    std::string name;
    // A pipe, a process substitution (<(cat run.cdi)), a FIFO or a device path such
    // as /dev/stdin: read once from where it is, and the command works in the
    // current folder, since the pipe's own folder (/dev/fd) holds no raw files.
    bool stream = false;
    // Why it cannot be a parameter file at all ("'runs/' is a folder, not a
    // parameter file"); empty when it may be.
    std::string problem;
};

// Looks at the path given, without reading it (a FIFO is not opened).
cdiParameterArgument cdiLocateParameterFile(const std::string& given);

// Makes the argument's folder the current one; false with a one-line reason in error.
bool cdiEnterParameterFolder(const cdiParameterArgument& argument, std::string& error);

// Reads the parameters as a run would, writing no log: a regular file of at most
// cdiVariables::MaxFileBytes by its name, a stream through the reader a run uses, with
// its limits on size and waiting. False with a one-line reason in error.
bool cdiReadParameterArgument(const cdiParameterArgument& argument, cdiVariables& vars,
                              std::string& error);
