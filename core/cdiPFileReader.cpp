// Reads a scanner raw k-space file of one CDI acquisition into real and imaginary volumes.
#include "cdiPFileReader.h"
#include "cdiLog.h"
#include "cdiSha256.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using Layout = cdiPFileLayout;

// Opens a regular file for reading. Anything else counts as a file that cannot be
// opened: a pipe would wait for a writer and cannot seek, a folder holds no data.
bool OpenRegular(const std::string& name, std::ifstream& in)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(name, error))
        return false;
    in.open(name, std::ios::binary | std::ios::in);
    return static_cast<bool>(in);
}

// What a read does besides decoding: the digest fed with every byte of the file,
// and the stop request asked between blocks.
struct ReadHooks {
    cdiSha256* digest = nullptr;
    const std::function<bool()>* stop = nullptr;
    bool Stopped() const { return stop && *stop && (*stop)(); }
};

// Feeds the digest with the bytes of in from its position to its end.
void HashRest(std::istream& in, const ReadHooks& hooks, std::vector<unsigned char>& buffer)
{
    in.clear();
    while (in && !hooks.Stopped()) {
        in.read(reinterpret_cast<char*>(buffer.data()),
                static_cast<std::streamsize>(buffer.size()));
        hooks.digest->Update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
}

// Reads the data views of frames 0 to frames - 1 in file order, in blocks of whole
// views (the skipped ones included, so that no seek breaks the sequence), and hands
// each to visit(frame, y, bytes, values) with the number of whole 16-bit values the
// file holds of it. The views lie in increasing order, so the first view that is not
// whole is the end of the file: it is handed over only when it holds a value, and
// nothing after it is. With a digest the header is read first and the rest of the
// file after the views, so that every byte passes through it once.
template <typename Visit>
void ReadViews(std::istream& in, const Layout& layout, long long frames, const ReadHooks& hooks,
               Visit visit)
{
    const long long viewBytes = layout.ViewBytes();
    const long long totalViews = frames * layout.FrameViews();
    const long long blockViews = std::max(1LL, cdiPFileReader::BlockBytes / viewBytes);
    std::vector<unsigned char> block(
        static_cast<std::size_t>(std::max(1LL, std::min(blockViews, totalViews) * viewBytes)));
    const int valuesPerView = static_cast<int>(viewBytes / Layout::BytesPerValue);
    if (hooks.digest) {
        for (long long left = layout.FrameOffset(0); left > 0 && in;) {
            const long long n = std::min<long long>(left, static_cast<long long>(block.size()));
            in.read(reinterpret_cast<char*>(block.data()), n);
            hooks.digest->Update(block.data(), static_cast<std::size_t>(in.gcount()));
            left -= n;
        }
        if (!in) { // a file shorter than its header holds no view
            HashRest(in, hooks, block);
            return;
        }
    } else if (!in.seekg(layout.FrameOffset(0))) {
        return;
    }
    for (long long first = 0; first < totalViews; first += blockViews) {
        if (hooks.Stopped())
            return;
        const long long views = std::min(blockViews, totalViews - first);
        in.read(reinterpret_cast<char*>(block.data()), views * viewBytes);
        const long long got = in.gcount();
        if (hooks.digest)
            hooks.digest->Update(block.data(), static_cast<std::size_t>(got));
        for (long long v = 0; v < views; ++v) {
            const long long view = first + v;
            const long long held = std::clamp(got - v * viewBytes, 0LL, viewBytes);
            const int values = static_cast<int>(held / Layout::BytesPerValue);
            const long long inFrame = view % layout.FrameViews();
            if (inFrame >= Layout::SkippedViews && values > 0)
                visit(view / layout.FrameViews(), static_cast<int>(inFrame - Layout::SkippedViews),
                      &block[static_cast<std::size_t>(v * viewBytes)], values);
            if (values < valuesPerView) {
                if (hooks.digest)
                    HashRest(in, hooks, block);
                return;
            }
        }
    }
    if (hooks.digest)
        HashRest(in, hooks, block);
}

} // namespace

bool cdiPFileReader::SetSize(int nx_, int ny_, int nz_)
{
    if (!Layout::CheckSize(nx_, ny_, nz_))
        return false;
    nx = nx_;
    ny = ny_;
    nz = nz_;
    return true;
}

void cdiPFileReader::SetPFilename(const char* name)
{
    filename = name ? name : "";
}

void cdiPFileReader::SetCDIType(const char* text)
{
    cdiType = text ? text : "";
}

long long cdiPFileReader::ViewOffset(int p, int c, int y) const
{
    return Layout().ViewOffset(Layout::Frame(p, c), y);
}

bool cdiPFileReader::CanRead(std::initializer_list<const cdiScalarDataset*> volumes) const
{
    if (!cdiScalarDataset::ValidSize(nx, ny, nz)) {
        cdiLog::Current().Line("ERROR: No valid raw data size set for reading.");
        return false;
    }
    if (headerSize < 0) {
        cdiLog::Current().Line("ERROR: Header size ", headerSize, " is negative.");
        return false;
    }
    for (const cdiScalarDataset* volume : volumes)
        if (!volume->Covers(nx, ny, nz, "raw data"))
            return false;
    return true;
}

int cdiPFileReader::ReadData(cdiScalarDataset& real1, cdiScalarDataset& imag1,
                             cdiScalarDataset& real2, cdiScalarDataset& imag2)
{
    if (!CanRead({&real1, &imag1, &real2, &imag2}))
        return 0;
    std::ifstream in;
    if (!OpenRegular(filename, in))
        return 0;
    return ReadData(in, real1, imag1, real2, imag2);
}

int cdiPFileReader::ReadData(std::istream& in, cdiScalarDataset& real1, cdiScalarDataset& imag1,
                             cdiScalarDataset& real2, cdiScalarDataset& imag2)
{
    if (!CanRead({&real1, &imag1, &real2, &imag2}))
        return 0;
    const cdiPFileLayout layout = Layout();
    frameBytes = static_cast<int>(layout.ViewBytes());
    cdiScalarDataset* reals[Layout::PhaseCycles] = {&real1, &real2};
    cdiScalarDataset* imags[Layout::PhaseCycles] = {&imag1, &imag2};
    const int valuesPerView = Layout::ValuesPerSample * nx;
    int count = 0;
    const long long frames = static_cast<long long>(Layout::PhaseCycles) * nz;
    ReadViews(in, layout, frames, ReadHooks{digest, &stop},
              [&](long long frame, int y, const unsigned char* bytes, int got) {
                  const int p = static_cast<int>(frame / Layout::PhaseCycles);
                  const int c = static_cast<int>(frame % Layout::PhaseCycles);
                  const int z = sortSlices ? SlicePosition(p, nz) : p;
                  const int target = Layout::VolumeCycle(p, c, alternateSlices);
                  double* re = reals[target]->Data() + reals[target]->Index(0, y, z);
                  double* im = imags[target]->Data() + imags[target]->Index(0, y, z);
                  // A view held only in part is taken as whole, with zeros past the file's end.
                  for (int r = 0; r < valuesPerView; ++r) {
                      double value = 0.0;
                      if (r < got) {
                          int v = Layout::Decode(bytes + static_cast<std::size_t>(r) *
                                                             Layout::BytesPerValue,
                                                 byteSwap);
                          // The negation is done in int so that -32768 becomes 32768.
                          if (rfChopping && Layout::Chopped(r))
                              v = -v;
                          value = v;
                      }
                      (r % 2 == 0 ? re : im)[r / 2] = value;
                  }
                  count += got;
              });
    return count;
}

int cdiPFileReader::ReadData(cdiScalarDataset& real, cdiScalarDataset& imag)
{
    if (!CanRead({&real, &imag}))
        return 0;
    std::ifstream in;
    if (!OpenRegular(filename, in))
        return 0;
    return ReadData(in, real, imag);
}

int cdiPFileReader::ReadData(std::istream& in, cdiScalarDataset& real, cdiScalarDataset& imag)
{
    if (!CanRead({&real, &imag}))
        return 0;
    const cdiPFileLayout layout = Layout();
    frameBytes = static_cast<int>(layout.ViewBytes());
    cdiScalarDataset* parts[Layout::ValuesPerSample] = {&real, &imag};
    int count = 0;
    // One frame per slice; values past the end of a short file keep theirs.
    ReadViews(in, layout, nz, ReadHooks{digest, &stop},
              [&](long long frame, int y, const unsigned char* bytes, int got) {
                  const int p = static_cast<int>(frame);
                  for (int r = 0; r < got; ++r) {
                      const short v = Layout::Decode(
                          bytes + static_cast<std::size_t>(r) * Layout::BytesPerValue, byteSwap);
                      parts[r % 2]->SetValue(r / 2, y, p, v);
                  }
                  count += got;
              });
    return count;
}

void cdiPFileReader::SortSlices(cdiScalarDataset& volume)
{
    if (!CanRead({&volume}))
        return;
    const cdiScalarDataset acquired(volume);
    for (int p = 0; p < nz; ++p) {
        const int z = SlicePosition(p, nz);
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                volume.SetValue(x, y, z, acquired.GetValue(x, y, p));
    }
}
