// Where everything lies in a scanner raw k-space file (P-file): the one description
// that the raw reader and the raw writer share.
#pragma once

#include <string>

// After headerSize bytes of header (not interpreted) come the frames. Frame 2p + c
// holds acquired slice p of phase cycle c, so the two cycles of a slice are
// adjacent. A frame is ny + 1 views of nx complex samples; the first view holds no
// phase-encoding line and is skipped. A sample is two signed 16-bit integers, real
// part first, little-endian unless the file's bytes are swapped.
class cdiPFileLayout {
  public:
    static constexpr int BytesPerValue = 2;
    static constexpr int ValuesPerSample = 2;
    static constexpr int BytesPerSample = BytesPerValue * ValuesPerSample;
    static constexpr int PhaseCycles = 2;
    // Views at the start of each frame that hold no phase-encoding line.
    static constexpr int SkippedViews = 1;
    // Header size used when neither the file's platform version nor an explicit
    // size gives one: that of platform version "8.x".
    static constexpr int DefaultHeaderSize = 39984;

    // True for sizes of a volume whose raw file's 16-bit values (both cycles) can be
    // counted in an int, as reads and writes return them; otherwise logs an
    // "ERROR: " line and is false.
    static bool CheckSize(int nx, int ny, int nz);

    // Header bytes of the raw files of a scanner platform version ("5.x", "8.x",
    // "11.x", "12.x"); -1 for any other version and for none.
    static int HeaderSizeOfPlatform(const std::string& version);
    static int HeaderSizeOfPlatform(const char* version);

    // Spatial position of acquired slice p of an interleaved acquisition of nz
    // slices: the even positions are acquired first, then the odd ones.
    static int SlicePosition(int p, int nz);
    // Frame of acquired slice p, phase cycle c.
    static long long Frame(int p, int c) { return static_cast<long long>(PhaseCycles) * p + c; }
    // The volume cycle that phase cycle c of acquired slice p belongs to: with
    // alternating slices the cycles of every odd slice are exchanged. The rule is
    // its own inverse, so it maps volume cycles to file cycles as well.
    static int VolumeCycle(int p, int c, bool alternateSlices)
    {
        return (alternateSlices && p % 2 == 1) ? 1 - c : c;
    }
    // RF chopping flips the sign of every other sample: the real part of even
    // samples and the imaginary part of odd ones. r indexes the 16-bit values of a
    // view (2 x for the real part of sample x, 2 x + 1 for its imaginary part).
    static bool Chopped(int r) { return r % 4 == 0 || r % 4 == 3; }

    // v with its two bytes exchanged.
    static short ByteSwap(short v)
    {
        const unsigned bits = static_cast<unsigned short>(v);
        return static_cast<short>(static_cast<unsigned short>(((bits & 0xFFu) << 8) | (bits >> 8)));
    }
    // The 16-bit value stored at bytes: little-endian, or big-endian when swapped.
    static short Decode(const unsigned char* bytes, bool byteSwap)
    {
        const auto v = static_cast<short>(static_cast<unsigned short>(bytes[0] | (bytes[1] << 8)));
        return byteSwap ? ByteSwap(v) : v;
    }
    // Stores v at bytes in the order that Decode with the same flag reads back.
    static void Encode(short v, unsigned char* bytes, bool byteSwap)
    {
        const auto bits = static_cast<unsigned short>(byteSwap ? ByteSwap(v) : v);
        bytes[0] = static_cast<unsigned char>(bits & 0xFFu);
        bytes[1] = static_cast<unsigned char>(bits >> 8);
    }

    cdiPFileLayout(int nx_, int ny_, long long headerSize_)
        : nx(nx_), ny(ny_), headerSize(headerSize_)
    {
    }

    long long ViewBytes() const { return static_cast<long long>(BytesPerSample) * nx; }
    long long FrameViews() const { return static_cast<long long>(ny) + SkippedViews; }
    long long FrameBytes() const { return FrameViews() * ViewBytes(); }
    // Byte offset of the first (skipped) view of a frame.
    long long FrameOffset(long long frame) const { return headerSize + frame * FrameBytes(); }
    // Byte offset of view y (0 = the first view after the skipped one) of a frame.
    long long ViewOffset(long long frame, int y) const
    {
        return FrameOffset(frame) + (SkippedViews + static_cast<long long>(y)) * ViewBytes();
    }
    // Length of a file of this many frames.
    long long FileBytes(long long frames) const { return FrameOffset(frames); }
    // The 16-bit values that a read of both phase cycles of nz slices stores from a
    // file of fileBytes bytes: views are read in file order, and the read ends at
    // the first view the file does not hold whole (storing what it holds of it).
    long long ValuesHeld(long long fileBytes, int nz) const;

  private:
    int nx;
    int ny;
    long long headerSize;
};
