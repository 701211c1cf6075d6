// Writes the seed corpus of every fuzz target from the project's own phantom and
// volume writer: cdi_fuzz_seeds FOLDER makes FOLDER/<target>/<seed>.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

#include "cdiPhantom.h"
#include "cdiVTKWriter.h"

namespace fs = std::filesystem;

namespace {

// The lowest byte comes first. Int32(258) gives 02 01 00 00. A negative value passes through its
// unsigned form, so -1 gives four 0xff bytes.
std::string Int32(std::int32_t v)
{
    std::string bytes(4, '\0');
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((u >> (8 * i)) & 0xff);
    return bytes;
}

// A file that cannot be opened gives an empty string, because the stream iterator ends at once.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Missing folders are created and an earlier seed with the same name is overwritten. A failed
// write ends the program with status 1 instead of leaving a partial corpus.
void Seed(const fs::path& folder, const std::string& target, const std::string& name,
          const std::string& bytes)
{
    fs::create_directories(folder / target);
    std::ofstream out(folder / target / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cdi_fuzz_seeds: cannot write %s\n", (folder / target / name).c_str());
        std::exit(1);
    }
}

// A phantom written into a scratch folder: its parameter text and raw files.
struct PhantomFiles {
    std::string parameters;
    std::string bx, by, bz;
};

PhantomFiles MakePhantom(const cdiPhantom::Options& options, const fs::path& scratch)
{
    // Clearing the folder first means a file left by an earlier phantom, such as a 3-D one's Bz,
    // cannot be read in as part of this one.
    fs::remove_all(scratch);
    std::string error;
    if (!cdiPhantom(options).Write(scratch.string(), error)) {
        std::fprintf(stderr, "cdi_fuzz_seeds: %s\n", error.c_str());
        std::exit(1);
    }
    PhantomFiles files;
    files.parameters = ReadFile(scratch / cdiPhantom::ParameterFile);
    files.bx = ReadFile(scratch / "phantomBx.raw");
    files.by = ReadFile(scratch / "phantomBy.raw");
    // Only a 3-D phantom has a Bz file; for the others bz stays empty.
    if (options.dimensions == 3)
        files.bz = ReadFile(scratch / "phantomBz.raw");
    return files;
}

// The parameter text with the raw files renamed to the pipeline target's names.
std::string LocalNames(std::string text)
{
    const char* const renames[][2] = {
        {"phantomBx.raw", "bx.raw"}, {"phantomBy.raw", "by.raw"}, {"phantomBz.raw", "bz.raw"}};
    for (const auto& r : renames) {
        // Only the first occurrence of each name is replaced. A text that names a file twice keeps
        // its later mentions unchanged.
        const std::size_t at = text.find(r[0]);
        if (at != std::string::npos)
            text.replace(at, std::string(r[0]).size(), r[1]);
    }
    return text;
}

std::string VolumeBytes(int nx, int ny, int nz, bool vtk)
{
    cdiScalarDataset volume(nx, ny, nz);
    for (std::size_t i = 0; i < volume.Size(); ++i)
        volume.Data()[i] = (static_cast<double>(i % 7) - 3.0) * 0.125;
    cdiVTKWriter writer;
    writer.SetSize(nx, ny, nz);
    std::ostringstream out;
    if (vtk)
        writer.WriteFile(out, volume);
    else
        writer.WriteRawBinary(out, volume);
    return out.str();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: cdi_fuzz_seeds FOLDER\n");
        return 2;
    }
    const fs::path folder(argv[1]);
    // The process id is part of the folder name, so two runs at the same time neither share nor
    // remove each other's scratch folder.
    const fs::path scratch =
        fs::temp_directory_path() / ("cdi-fuzz-seeds-" + std::to_string(::getpid()));

    cdiPhantom::Options plain;
    plain.nx = plain.ny = 8;
    plain.nz = 2;
    // The copy keeps plain's ny of 8, which gives 16x8x3. The second raw seed gives these same
    // sizes, header size and layout flags.
    cdiPhantom::Options layout = plain;
    layout.nx = 16;
    layout.byteSwap = true;
    layout.sortSlices = true;
    layout.alternateSlices = true;
    layout.headerSize = 32;
    layout.nz = 3;
    layout.unwrapDimension = 1;
    layout.messageLevel = 'm';
    cdiPhantom::Options threeD = plain;
    threeD.dimensions = 3;
    threeD.rotateBy = true;
    threeD.translateBx[0] = 1.5;
    threeD.translateBy[1] = -2.0;

    // All three phantoms use the same scratch folder in turn. Each call has the files in memory by
    // the time it returns, so the folder can be removed right after the last one.
    const PhantomFiles a = MakePhantom(plain, scratch);
    const PhantomFiles b = MakePhantom(layout, scratch);
    const PhantomFiles c = MakePhantom(threeD, scratch);
    fs::remove_all(scratch);

    // The parameter file reader.
    Seed(folder, "parameter_file", "phantom-8x8x2.cdi", a.parameters);
    Seed(folder, "parameter_file", "phantom-layout.cdi", b.parameters);
    Seed(folder, "parameter_file", "phantom-3d.cdi", c.parameters);

    // The raw reader: nx, ny, nz, header size, flags, shrink, then the file.
    auto raw = [](int nx, int ny, int nz, int header, int flags, const std::string& file) {
        // The shrink byte is always 0, so every raw seed reads into volumes of full size.
        return Int32(nx) + Int32(ny) + Int32(nz) + Int32(header) +
               std::string(1, static_cast<char>(flags)) + std::string(1, '\0') + file;
    };
    Seed(folder, "raw_reader", "phantom-8x8x2", raw(8, 8, 2, 0, 1, a.bx));
    // Flags 15 set chopping, slice sorting, alternate slices and byte swapping together, matching
    // the layout phantom's options.
    Seed(folder, "raw_reader", "phantom-layout", raw(16, 8, 3, 32, 1 | 2 | 4 | 8, b.by));
    // Flag 0x10 makes the target read two volumes instead of four.
    Seed(folder, "raw_reader", "single-frames", raw(8, 8, 2, 0, 0x10, a.by));

    // The ISMRMRD reader: mode (cycle counter, no header, XML text, cut, groups), encoded
    // and reconstructed readout halves less 1, lines less 1, shape, slice limit, cycle
    // limit, receiver channels, line count (255: all), coils less 1, where to cut, then
    // the XML text or the lines' fields.
    auto ismrmrd = [](int mode, int encodedHalf, int reconHalf, int lines, int slices,
                      int lineCount, int coils, const std::string& rest) {
        // The shape and the cycle limit are fixed at 0 and 2. After the ten bytes, Int32(0) gives
        // the cut position. For example, complete-2-coils gives 00 03 03 03 00 02 02 02 ff 01.
        const unsigned char fields[] = {static_cast<unsigned char>(mode),
                                        static_cast<unsigned char>(encodedHalf - 1),
                                        static_cast<unsigned char>(reconHalf - 1),
                                        static_cast<unsigned char>(lines - 1),
                                        0,
                                        static_cast<unsigned char>(slices),
                                        2,
                                        static_cast<unsigned char>(coils),
                                        static_cast<unsigned char>(lineCount),
                                        static_cast<unsigned char>(coils - 1)};
        return std::string(reinterpret_cast<const char*>(fields), sizeof fields) + Int32(0) + rest;
    };
    Seed(folder, "ismrmrd_reader", "complete-2-coils", ismrmrd(0, 4, 4, 4, 2, 255, 2, ""));
    Seed(folder, "ismrmrd_reader", "oversampled-repetitions", ismrmrd(1, 8, 4, 4, 1, 255, 3, ""));
    // Two noise lines, then lines of both cycles with their counters given one by one.
    std::string lines;
    for (int i = 0; i < 2; ++i)
        lines += std::string("\x09\x05\x00\x00\x00", 5);
    for (char cycle = 0; cycle < 2; ++cycle)
        for (char y = 0; y < 2; ++y)
            lines += std::string{'\0', '\0', y, '\0', cycle};
    Seed(folder, "ismrmrd_reader", "lines-by-fields", ismrmrd(0, 4, 4, 2, 1, 6, 1, lines));
    // Mode 0x10 selects the XML text, and the line count is 0 because no lines follow.
    Seed(folder, "ismrmrd_reader", "xml-text",
         ismrmrd(0x10, 4, 4, 4, 1, 0, 1,
                 "<ismrmrdHeader><experimentalConditions><H1resonanceFrequency_Hz>1"
                 "</H1resonanceFrequency_Hz></experimentalConditions></ismrmrdHeader>"));
    // Mode 0x20 cuts the input, here at position 0, which comes from the Int32(0) written after
    // the fields.
    Seed(folder, "ismrmrd_reader", "cut", ismrmrd(0x20, 4, 4, 4, 2, 255, 2, ""));

    // The volume readers: nx, ny, nz, mode (1: VTK), then the file.
    auto volume = [](int nx, int ny, int nz, bool vtk) {
        // The mode byte is 1 for VTK and 0 for raw.
        return Int32(nx) + Int32(ny) + Int32(nz) + std::string(1, vtk ? '\1' : '\0') +
               VolumeBytes(nx, ny, nz, vtk);
    };
    Seed(folder, "volume_reader", "raw-4x3x2", volume(4, 3, 2, false));
    Seed(folder, "volume_reader", "vtk-5x2x3", volume(5, 2, 3, true));
    Seed(folder, "volume_reader", "vtk-200x2x1", volume(200, 2, 1, true));

    // The pipeline: parameter text, then the raw files, each after a "#RAW" line.
    const std::string separator = "\n#RAW\n";
    // The 2-D phantoms have no Bz file, so their inputs end after the By part.
    Seed(folder, "pipeline", "phantom-8x8x2",
         LocalNames(a.parameters) + separator + a.bx + separator + a.by);
    Seed(folder, "pipeline", "phantom-layout",
         LocalNames(b.parameters) + separator + b.bx + separator + b.by);
    Seed(folder, "pipeline", "phantom-3d",
         LocalNames(c.parameters) + separator + c.bx + separator + c.by + separator + c.bz);

    // The viewer's load: mode, extension, Nx, Ny, Nz (each ended by NUL), file.
    auto load = [](int mode, const std::string& extension, const std::string& sizes,
                   const std::string& file) {
        return std::string(1, static_cast<char>(mode)) + extension + std::string(1, '\0') + sizes +
               file;
    };
    // The explicit length of 6 keeps the embedded NULs. Without it, the constructor would stop at
    // the first NUL and give only "4".
    const std::string typed = std::string("4\0"
                                          "3\0"
                                          "2\0",
                                          6);
    Seed(folder, "viewer_load", "raw-4x3x2", load(0, "dat", typed, VolumeBytes(4, 3, 2, false)));
    Seed(folder, "viewer_load", "vtk-5x2x3",
         load(0, "vtk", std::string("\0\0\0", 3), VolumeBytes(5, 2, 3, true)));
    // Mode bit 1 makes the target treat the file as unopenable, so its bytes can be left empty.
    Seed(folder, "viewer_load", "unopenable-raw", load(1, "dat", typed, ""));
    // An upper-case extension sends the load check down its case handling with otherwise valid raw
    // data.
    Seed(folder, "viewer_load", "capital-extension",
         load(0, "DAT", typed, VolumeBytes(4, 3, 2, false)));
    std::printf("seeds written to %s\n", folder.c_str());
    return 0;
}
