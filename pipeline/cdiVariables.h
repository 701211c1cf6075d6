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

    char message_level = 0;
    char ruzoziduv_version[16] = {};
    char mri_platform[16] = {};
    char mri_platform_version[16] = {};
    char mri_hardware_version[16] = {};
    char mri_base_sequence[16] = {};
    char cdi_type[16] = {};
    char working_path[512] = {};
    char cdi_description[1024] = {};
    int dimensions = 0;
    char MRx_filename[FileNameField] = {};
    char MRy_filename[FileNameField] = {};
    char MRz_filename[FileNameField] = {};
    char Bx1_filename[FileNameField] = {};
    char By1_filename[FileNameField] = {};
    char Bz1_filename[FileNameField] = {};
    char Bx2_filename[FileNameField] = {};
    char By2_filename[FileNameField] = {};
    char Bz2_filename[FileNameField] = {};
    int bits_per_data_value = 0;
    bool byte_swap = false;
    int raw_header_size = 0;
    int MR_Nx = 0;
    int MR_Ny = 0;
    int MR_Nz = 0;
    int B_Nx = 0;
    int B_Ny = 0;
    int B_Nz = 0;
    char MRx_freq_direction[3] = {};
    char MRy_freq_direction[3] = {};
    char MRz_freq_direction[3] = {};
    char Bx1_freq_direction[3] = {};
    char By1_freq_direction[3] = {};
    char Bz1_freq_direction[3] = {};
    char Bx2_freq_direction[3] = {};
    char By2_freq_direction[3] = {};
    char Bz2_freq_direction[3] = {};
    bool rf_chopping = false;
    bool sort_slices = false;
    bool alternate_slices = false;
    double gamma = 0.0;
    double magnet = 0.0;
    double TR = 0.0;
    double TE = 0.0;
    double Tc = 0.0;
    double MR_FOV = 0.0;
    double B_FOV = 0.0;
    // Field of view along y; B_FOV serves y too when the file does not give it.
    double B_FOV_y = 0.0;
    double BW = 0.0;
    int flip_angle = 0;
    double mask_threshold_factor = 0.0;
    int edge_pixel_est = 0;
    double MRx_translate_x = 0.0;
    double MRx_translate_y = 0.0;
    double MRx_translate_z = 0.0;
    double MRy_translate_x = 0.0;
    double MRy_translate_y = 0.0;
    double MRy_translate_z = 0.0;
    double MRz_translate_x = 0.0;
    double MRz_translate_y = 0.0;
    double MRz_translate_z = 0.0;
    double Bx1_translate_x = 0.0;
    double Bx1_translate_y = 0.0;
    double Bx1_translate_z = 0.0;
    double By1_translate_x = 0.0;
    double By1_translate_y = 0.0;
    double By1_translate_z = 0.0;
    double Bz1_translate_x = 0.0;
    double Bz1_translate_y = 0.0;
    double Bz1_translate_z = 0.0;
    double Bx2_translate_x = 0.0;
    double Bx2_translate_y = 0.0;
    double Bx2_translate_z = 0.0;
    double By2_translate_x = 0.0;
    double By2_translate_y = 0.0;
    double By2_translate_z = 0.0;
    double Bz2_translate_x = 0.0;
    double Bz2_translate_y = 0.0;
    double Bz2_translate_z = 0.0;
    double MR_slice_thickness = 0.0;
    double B_slice_thickness = 0.0;
    char MRx_slice_plane[8] = {};
    char MRy_slice_plane[8] = {};
    char MRz_slice_plane[8] = {};
    char Bx1_slice_plane[8] = {};
    char By1_slice_plane[8] = {};
    char Bz1_slice_plane[8] = {};
    char Bx2_slice_plane[8] = {};
    char By2_slice_plane[8] = {};
    char Bz2_slice_plane[8] = {};
    char patient_direction[16] = {};
    char patient_position[16] = {};
    char processing_task[12] = {};
    int R1 = 0;
    int R2 = 0;
    int TG = 0;
    std::int32_t AX = 0;
    double scan_time = 0.0;
    bool distortion_correct = false;
    int unwrap_dimension = 0;
    int derivative_template = 0;
    int distortion_data_center[3] = {};
    int distortion_data_nslice = 0;
    bool vtk_output = false;
    bool bin_output = false;
    double window_factor = 0.0;
    char startBx[8] = {};
    char endBx[8] = {};
    char startBy[8] = {};
    char endBy[8] = {};
    char startBz[8] = {};
    char endBz[8] = {};
    char filter_type[12] = {};
    int filter_size = 0;
    double filter_option1 = 0.0;
    double filter_option2 = 0.0;
    int dHx1dx_sign = 0;
    int dHx1dy_sign = 0;
    int dHx1dz_sign = 0;
    int dHy1dx_sign = 0;
    int dHy1dy_sign = 0;
    int dHy1dz_sign = 0;
    int dHz1dx_sign = 0;
    int dHz1dy_sign = 0;
    int dHz1dz_sign = 0;
    int dHx2dx_sign = 0;
    int dHx2dy_sign = 0;
    int dHx2dz_sign = 0;
    int dHy2dx_sign = 0;
    int dHy2dy_sign = 0;
    int dHy2dz_sign = 0;
    int dHz2dx_sign = 0;
    int dHz2dy_sign = 0;
    int dHz2dz_sign = 0;
    bool process01 = false;
    bool process02 = false;
    bool process03 = false;
    bool process04 = false;
    bool process05 = false;
    bool process06 = false;
    bool process07 = false;
    bool process08 = false;
    bool process09 = false;
    bool process10 = false;
    bool process11 = false;
    bool process12 = false;
    bool process13 = false;
    bool process14 = false;
    bool process15 = false;
    bool process16 = false;
    // Raw files in ISMRMRD (told by their content): the HDF5 group of each dataset
    // (empty: "dataset"), and the encoding counter that carries the phase cycles
    // (empty: "set").
    char Bx1_ismrmrd_group[FileNameField] = {};
    char By1_ismrmrd_group[FileNameField] = {};
    char Bz1_ismrmrd_group[FileNameField] = {};
    char ismrmrd_cycle_index[16] = {};
    // Images from the scanner (NIfTI files as dcm2niix writes them, each with its JSON
    // sidecar beside it) in place of a raw file: per dataset and phase cycle a magnitude
    // and a phase file, or a real and an imaginary one. image_phase_unit: how the phase
    // files store a turn (empty or "found": told from their values; "radians",
    // "-4096..4095", "0..4095", "-2048..2047").
    char Bx1_magnitude[FileNameField] = {};
    char Bx1_phase[FileNameField] = {};
    char Bx2_magnitude[FileNameField] = {};
    char Bx2_phase[FileNameField] = {};
    char By1_magnitude[FileNameField] = {};
    char By1_phase[FileNameField] = {};
    char By2_magnitude[FileNameField] = {};
    char By2_phase[FileNameField] = {};
    char Bz1_magnitude[FileNameField] = {};
    char Bz1_phase[FileNameField] = {};
    char Bz2_magnitude[FileNameField] = {};
    char Bz2_phase[FileNameField] = {};
    char Bx1_real[FileNameField] = {};
    char Bx1_imaginary[FileNameField] = {};
    char Bx2_real[FileNameField] = {};
    char Bx2_imaginary[FileNameField] = {};
    char By1_real[FileNameField] = {};
    char By1_imaginary[FileNameField] = {};
    char By2_real[FileNameField] = {};
    char By2_imaginary[FileNameField] = {};
    char Bz1_real[FileNameField] = {};
    char Bz1_imaginary[FileNameField] = {};
    char Bz2_real[FileNameField] = {};
    char Bz2_imaginary[FileNameField] = {};
    char image_phase_unit[16] = {};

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
