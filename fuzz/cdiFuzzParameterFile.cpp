// Fuzz target: the parameter file reader on arbitrary bytes.
#include <cstring>
#include <sstream>

#include "cdiFuzzInput.h"
#include "cdiVariables.h"

namespace {

// Every text field stays terminated inside its array, whatever the file held.
template <std::size_t N> void CheckText(const char (&field)[N])
{
    // strnlen looks at no more than N bytes, so a field with no terminator yields N and fails the
    // check without any read past the array. A one-byte field passes only when it is empty.
    CDI_FUZZ_CHECK(strnlen(field, N) < N);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    cdiFuzz::SilenceCout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The string is built with an explicit size, so NUL bytes inside the input reach the reader
    // instead of ending the text early.
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    cdiVariables vars;
    // The result of Read is ignored on purpose: the fields must stay terminated even when reading
    // fails partway through.
    vars.Read(in);
    // Every text field of the parameter set.
    CheckText(vars.ruzoziduv_version);
    CheckText(vars.mri_platform);
    CheckText(vars.mri_platform_version);
    CheckText(vars.mri_hardware_version);
    CheckText(vars.mri_base_sequence);
    CheckText(vars.cdi_type);
    CheckText(vars.working_path);
    CheckText(vars.cdi_description);
    CheckText(vars.MRx_filename);
    CheckText(vars.MRy_filename);
    CheckText(vars.MRz_filename);
    CheckText(vars.Bx1_filename);
    CheckText(vars.By1_filename);
    CheckText(vars.Bz1_filename);
    CheckText(vars.Bx2_filename);
    CheckText(vars.By2_filename);
    CheckText(vars.Bz2_filename);
    CheckText(vars.MRx_freq_direction);
    CheckText(vars.MRy_freq_direction);
    CheckText(vars.MRz_freq_direction);
    CheckText(vars.Bx1_freq_direction);
    CheckText(vars.By1_freq_direction);
    CheckText(vars.Bz1_freq_direction);
    CheckText(vars.Bx2_freq_direction);
    CheckText(vars.By2_freq_direction);
    CheckText(vars.Bz2_freq_direction);
    CheckText(vars.MRx_slice_plane);
    CheckText(vars.MRy_slice_plane);
    CheckText(vars.MRz_slice_plane);
    CheckText(vars.Bx1_slice_plane);
    CheckText(vars.By1_slice_plane);
    CheckText(vars.Bz1_slice_plane);
    CheckText(vars.Bx2_slice_plane);
    CheckText(vars.By2_slice_plane);
    CheckText(vars.Bz2_slice_plane);
    CheckText(vars.patient_direction);
    CheckText(vars.patient_position);
    CheckText(vars.processing_task);
    CheckText(vars.startBx);
    CheckText(vars.endBx);
    CheckText(vars.startBy);
    CheckText(vars.endBy);
    CheckText(vars.startBz);
    CheckText(vars.endBz);
    CheckText(vars.filter_type);

    // Reading the same bytes twice gives the same fields: no state leaks between reads.
    std::istringstream again(std::string(reinterpret_cast<const char*>(data), size));
    // A fresh object reads a fresh stream, so any difference between the two results can only come
    // from state held outside the object.
    cdiVariables second;
    second.Read(again);
    // memcmp covers the whole array and not just the text, so both reads must also leave the bytes
    // after the terminator alike.
    CDI_FUZZ_CHECK(std::memcmp(vars.cdi_description, second.cdi_description,
                               sizeof vars.cdi_description) == 0);
    // Among the numeric fields, only the three B sizes are compared.
    CDI_FUZZ_CHECK(vars.B_Nx == second.B_Nx && vars.B_Ny == second.B_Ny &&
                   vars.B_Nz == second.B_Nz);
    return 0;
}
