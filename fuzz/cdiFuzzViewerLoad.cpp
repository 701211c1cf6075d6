// Fuzz target: the viewer's load path without a window. The input is a mode
// byte, the extension and the Nx, Ny and Nz texts (each ended by a NUL byte),
// then the file's bytes.
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "cdiFuzzInput.h"
#include "cdiMemory.h"
#include "cdiNiftiFile.h"
#include "cdiVTKWriter.h"
#include "cdiVolumeLoad.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    cdiFuzz::SilenceCout();
    // Volumes larger than this are refused by the program's own memory check.
    setenv(cdiMemory::LimitVariable, "16", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    cdiFuzz::Input input(data, size);
    const std::uint8_t mode = input.Byte();
    cdiLoadRequest request;
    request.extension = input.Text();
    request.nxText = input.Text();
    request.nyText = input.Text();
    request.nzText = input.Text();
    request.fileName = "volume." + request.extension;
    const std::string bytes = input.Rest();
    const bool unopenable = mode & 1;

    cdiLoadOutcome outcome = cdiCheckLoad(request);
    using Decision = cdiLoadOutcome::Decision;
    const bool checked = outcome.decision != Decision::Refused;
    CDI_FUZZ_CHECK(checked == outcome.errors.empty());
    CDI_FUZZ_CHECK(!checked || request.extension == "dat" || request.extension == "vtk" ||
                   cdiIsNiftiName(request.fileName));
    if (!checked)
        return 0;
    std::istringstream in(bytes);
    cdiReadLoad(request, outcome, unopenable ? nullptr : &in, static_cast<long long>(bytes.size()));

    switch (outcome.decision) {
    case Decision::Refused:
        CDI_FUZZ_CHECK(!outcome.errors.empty());
        break;
    case Decision::OpenFailed:
        // Only a raw file that cannot be opened: an empty pane of the typed sizes.
        CDI_FUZZ_CHECK(unopenable && !outcome.vtk);
        CDI_FUZZ_CHECK(outcome.errors.size() == 1);
        CDI_FUZZ_CHECK(outcome.volume.GetNx() == outcome.nx &&
                       outcome.volume.GetNy() == outcome.ny &&
                       outcome.volume.GetNz() == outcome.nz);
        for (std::size_t i = 0; i < outcome.volume.Size(); ++i)
            CDI_FUZZ_CHECK(outcome.volume.Data()[i] == 0.0);
        break;
    case Decision::Loaded: {
        // The volume has the decided sizes and holds the file's values bit for bit.
        CDI_FUZZ_CHECK(!unopenable && outcome.errors.empty());
        const cdiScalarDataset& volume = outcome.volume;
        CDI_FUZZ_CHECK(volume.GetNx() == outcome.nx && volume.GetNy() == outcome.ny &&
                       volume.GetNz() == outcome.nz);
        const std::size_t start =
            outcome.vtk ? cdiVTKWriter::VTKHeader(outcome.nx, outcome.ny, outcome.nz).size() : 0;
        CDI_FUZZ_CHECK(bytes.size() >= start + 8 * volume.Size());
        for (std::size_t i = 0; i < volume.Size(); ++i)
            CDI_FUZZ_CHECK(std::memcmp(&volume.Data()[i], bytes.data() + start + 8 * i, 8) == 0);
        break;
    }
    }
    return 0;
}
