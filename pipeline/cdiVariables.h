// The processing parameters of a run and the reader of the .cdi parameter file.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

// One public field per key of the .cdi file, named after its key. Every field
// starts at zero, false or empty text; a key missing from the file keeps that.
class cdiVariables {
  public:
    // A parameter file is a few KiB; reading stops with an error past this, so
    // that a device such as /dev/zero cannot fill the memory.
    static constexpr std::size_t MaxFileBytes = 1024 * 1024;
    // How long a read waits for more text from a pipe or FIFO before it gives
    // up: a FIFO that nobody writes must not stop the program for ever.
    static constexpr int PipeWaitSeconds = 5;
    // Bytes of the field of a file name (the *_filename keys), and the longest
    // name it holds: the field less the end mark.
    static constexpr std::size_t FileNameField = 128;
    static constexpr std::size_t MaxFileNameLength = FileNameField - 1;

    cdiVariables() = default;

    // Stores a copy of the path in filename.
    void SetFilename(const char* path);
    // Stores a copy of the path, then parses the file. A file that cannot be
    // opened logs "File I/O Error: Error opening .cdi file" and changes nothing
    // else. A file that cannot be read to its end (longer than MaxFileBytes, a
    // pipe silent for PipeWaitSeconds, a read error) changes nothing else either
    // and sets readError. Returns false in both cases.
    bool Read(const char* path);
    // Parses an open stream of .cdi text.
    void Read(std::istream& in);
    // The field of view along y: B_FOV_y when the file gives it (or it was set to
    // anything but 0), else B_FOV.
    double FieldOfViewY() const;
    bool GivesFieldOfViewY() const;

    std::string filename;
    // Why the file could not be read to its end ("it is longer than 1 MiB"); empty
    // after a read that reached it, and when the file could not be opened at all.
    std::string readError;
    // The keys of file names too long for their field, with the length given.
    // Such a name is not stored (its field is left empty), since a cut name may
    // name another file; a later value of the key that fits replaces it.
    std::map<std::string, std::size_t> tooLongFileNames;

    // One field per key, named after it (cdiParameterKeys.def lists them).
#define CDI_CHARACTER(name) char name = 0;
#define CDI_TEXT(name, bytes) char name[bytes] = {};
#define CDI_FILENAME(name) char name[FileNameField] = {};
#define CDI_LINE(name, bytes) char name[bytes] = {};
#define CDI_INT(name) int name = 0;
#define CDI_DOUBLE(name) double name = 0.0;
#define CDI_FLAG(name) bool name = false;
#define CDI_THREE_INTEGERS(name) int name[3] = {};
#include "cdiParameterKeys.def"

    // Every key of the file, in the order of cdiParameterKeys.def.
    static const std::vector<std::string>& Keys();

    // What the last Read met in the file besides the values it stored, with line
    // numbers counted from 1; for warnings and for checking a file before a run.
    struct UnknownKey {
        int line = 0;
        std::string word;
        std::string nearest; // the key it most likely means; empty when none is near
    };
    struct RepeatedKey {
        std::string key;
        int earlierLine = 0; // where it was given before
        int line = 0;        // where it is given again; this later value is kept
    };
    struct KeyRead {
        std::string key;
        int line = 0;      // of its last occurrence
        std::string value; // the value kept, as text ("64", "0.25", "coronal", "1 2 3")
        bool number = false;
    };
    // A key with nothing after it on its line takes the next word, on a later line,
    // as its value (the file is read as words): most often a value left out.
    struct LaterLineValue {
        std::string key;
        int line = 0;      // the key's line
        int valueLine = 0; // the line its value came from
        std::string value; // the first word taken
    };
    // Words that look like keys but are none (a value that follows one of them is
    // taken for its value and not listed).
    std::vector<UnknownKey> unknownKeys;
    std::vector<RepeatedKey> repeatedKeys;
    std::vector<LaterLineValue> laterLineValues;
    // The warning about one such value: "line 3: key 'Bx1_ismrmrd_group' has no value
    // on its line; 'By1_filename' from line 4 is taken as its value".
    static std::string Describe(const LaterLineValue& value);
    // Every key the file gives, in the order of first appearance.
    std::vector<KeyRead> keysRead;
};
