// Tests of the parameter file reader: value syntax, comments, limits of the fields.
#include "cdiVariables.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cdiTestUtil.h"

namespace {

cdiVariables Parse(const std::string& text)
{
    cdiVariables v;
    std::istringstream in(text);
    v.Read(in);
    return v;
}

} // namespace

TEST(cdiVariables, EveryFieldStartsEmpty)
{
    const cdiVariables v;
    EXPECT_EQ(v.message_level, 0);
    EXPECT_STREQ(v.cdi_type, "");
    EXPECT_STREQ(v.cdi_description, "");
    EXPECT_EQ(v.filename, "");
    EXPECT_EQ(v.B_Nx, 0);
    EXPECT_EQ(v.gamma, 0.0);
    EXPECT_FALSE(v.process01);
    EXPECT_EQ(v.distortion_data_center[2], 0);
}

TEST(cdiVariables, ReadsEachKindOfValue)
{
    const cdiVariables v = Parse("# parameters of a phantom run\n"
                                 "message_level a\n"
                                 "cdi_type sec\n"
                                 "mri_platform_version 8.x\n"
                                 "cdi_description Agar phantom, two electrodes\n"
                                 "dimensions 3\n"
                                 "Bx1_filename P12345.7\n"
                                 "byte_swap 1 raw_header_size -1\n"
                                 "B_Nx 256\tB_Ny 128\n B_Nz 8\n"
                                 "Bx1_freq_direction si\n"
                                 "gamma 42.58e6 Tc 0.03 B_FOV -2.4E1\n"
                                 "Bx1_slice_plane coronal\n"
                                 "AX -2147483648\n"
                                 "distortion_data_center 1 -2 3\n"
                                 "dHx1dy_sign -1\n"
                                 "process01 1 process16 0\n");
    EXPECT_EQ(v.message_level, 'a');
    EXPECT_STREQ(v.cdi_type, "sec");
    EXPECT_STREQ(v.mri_platform_version, "8.x");
    EXPECT_STREQ(v.cdi_description, " Agar phantom, two electrodes");
    EXPECT_EQ(v.dimensions, 3);
    EXPECT_STREQ(v.Bx1_filename, "P12345.7");
    EXPECT_TRUE(v.byte_swap);
    EXPECT_EQ(v.raw_header_size, -1);
    EXPECT_EQ(v.B_Nx, 256);
    EXPECT_EQ(v.B_Ny, 128);
    EXPECT_EQ(v.B_Nz, 8);
    EXPECT_STREQ(v.Bx1_freq_direction, "si");
    EXPECT_EQ(v.gamma, 42.58e6);
    EXPECT_EQ(v.Tc, 0.03);
    EXPECT_EQ(v.B_FOV, -24.0);
    EXPECT_STREQ(v.Bx1_slice_plane, "coronal");
    EXPECT_EQ(v.AX, INT32_MIN);
    EXPECT_EQ(v.distortion_data_center[0], 1);
    EXPECT_EQ(v.distortion_data_center[1], -2);
    EXPECT_EQ(v.distortion_data_center[2], 3);
    EXPECT_EQ(v.dHx1dy_sign, -1);
    EXPECT_TRUE(v.process01);
    EXPECT_FALSE(v.process16);
    // The keys of ISMRMRD raw files.
    const cdiVariables ismrmrd =
        Parse("Bx1_ismrmrd_group Bx\nBy1_ismrmrd_group scans/By\n"
              "Bz1_ismrmrd_group dataset ismrmrd_cycle_index repetition\n");
    EXPECT_STREQ(ismrmrd.Bx1_ismrmrd_group, "Bx");
    EXPECT_STREQ(ismrmrd.By1_ismrmrd_group, "scans/By");
    EXPECT_STREQ(ismrmrd.Bz1_ismrmrd_group, "dataset");
    EXPECT_STREQ(ismrmrd.ismrmrd_cycle_index, "repetition");
    EXPECT_TRUE(ismrmrd.unknownKeys.empty());
}

TEST(cdiVariables, TokenByTokenReadingKeepsItsConsequences)
{
    // message_level takes the first letter; the rest of the word is an unknown token.
    cdiVariables v = Parse("message_level minimal dimensions 2");
    EXPECT_EQ(v.message_level, 'm');
    EXPECT_EQ(v.dimensions, 2);

    // A "#" token after a value: the value counts, the rest of the line does not.
    v = Parse("dimensions 3 # B_Nx 64\nB_Ny 32");
    EXPECT_EQ(v.dimensions, 3);
    EXPECT_EQ(v.B_Nx, 0);
    EXPECT_EQ(v.B_Ny, 32);

    // A word that merely begins with # is no comment.
    v = Parse("#note gamma 42.58e6\n");
    EXPECT_EQ(v.gamma, 42.58e6);

    // Keys are case-sensitive; the value of an unknown key is skipped as a token too.
    v = Parse("Gamma 5 TC 7\n");
    EXPECT_EQ(v.gamma, 0.0);
    EXPECT_EQ(v.Tc, 0.0);

    // An integer given a decimal stores its whole part; ".5" is then an unknown token.
    v = Parse("dimensions 3.5 B_Nz 4");
    EXPECT_EQ(v.dimensions, 3);
    EXPECT_EQ(v.B_Nz, 4);

    // Three integers may span lines.
    v = Parse("distortion_data_center 10\n20 30\n");
    EXPECT_EQ(v.distortion_data_center[0], 10);
    EXPECT_EQ(v.distortion_data_center[1], 20);
    EXPECT_EQ(v.distortion_data_center[2], 30);

    // Keys need not be on separate lines, and a later occurrence wins.
    v = Parse("B_Nx 64 B_Nx 128 cdi_type a cdi_type b");
    EXPECT_EQ(v.B_Nx, 128);
    EXPECT_STREQ(v.cdi_type, "b");
}

TEST(cdiVariables, DescriptionIsTheRestOfItsLine)
{
    const struct {
        const char* text;
        const char* description;
    } cases[] = {
        {"cdi_description   three blanks\nB_Nx 2", "   three blanks"},
        {"cdi_description last line without end", " last line without end"},
        {"cdi_description last line with end\n", " last line with end"},
        {"cdi_description\nB_Nx 2", ""},
        {"cdi_description dimensions 3 # not a comment\r\n", " dimensions 3 # not a comment"},
        // A later occurrence overwrites, even with an empty rest of line at the very end.
        {"cdi_description first\ncdi_description", ""},
        {"cdi_description first\ncdi_description\n", ""},
    };
    for (const auto& c : cases) {
        const cdiVariables v = Parse(c.text);
        EXPECT_STREQ(v.cdi_description, c.description) << c.text;
        EXPECT_EQ(v.dimensions, 0) << c.text;
    }
}

TEST(cdiVariables, TooLongTextsAreCutToTheirField)
{
    const std::string longWord(300, 'w');
    const std::string longLine(2000, 'd');
    const cdiVariables v =
        Parse("cdi_type " + longWord + " B_Nx 7\n" + "Bx1_freq_direction rlx\n" +
              "Bx1_slice_plane sagittal\n" + "cdi_description " + longLine + "\nB_Ny 9\n" +
              "working_path " + std::string(600, 'p') + "\nB_Nz 3");
    EXPECT_EQ(std::string(v.cdi_type), longWord.substr(0, 15));
    EXPECT_STREQ(v.Bx1_freq_direction, "rl");
    EXPECT_STREQ(v.Bx1_slice_plane, "sagitta");
    EXPECT_EQ(std::string(v.cdi_description), " " + longLine.substr(0, 1022));
    EXPECT_EQ(std::string(v.working_path), std::string(511, 'p'));
    // The fields after them are intact and reading went on to the end.
    EXPECT_EQ(v.B_Nx, 7);
    EXPECT_EQ(v.B_Ny, 9);
    EXPECT_EQ(v.B_Nz, 3);
    EXPECT_EQ(v.MRx_freq_direction[0], 0);
    EXPECT_EQ(v.bits_per_data_value, 0);
}

TEST(cdiVariables, LongCommentIsSkippedToTheEndOfItsLine)
{
    const cdiVariables v =
        Parse("# " + std::string(500, 'c') + " gamma 1\nB_Nx 64\n#\nB_Ny 32 #\nB_Nz 4\n");
    EXPECT_EQ(v.gamma, 0.0);
    EXPECT_EQ(v.B_Nx, 64);
    EXPECT_EQ(v.B_Ny, 32);
    EXPECT_EQ(v.B_Nz, 4);
}

TEST(cdiVariables, MalformedValuesAreSkippedAndKeepTheField)
{
    const struct {
        const char* text;
        int dimensions; // after "dimensions 2" and the text
        double gamma;   // after "gamma 1.5" and the text
        bool process01; // after "process01 1" and the text
        int B_Nx;       // "B_Nx 64" follows the text
    } cases[] = {
        {"dimensions abc", 2, 1.5, true, 64},
        {"dimensions 99999999999", 2, 1.5, true, 64},
        {"gamma x1", 2, 1.5, true, 64},
        {"gamma", 2, 1.5, true, 64},
        {"process01 2", 2, 1.5, true, 64},
        {"process01 yes", 2, 1.5, true, 64},
        {"process01 -1", 2, 1.5, true, 64},
        {"process01 0", 2, 1.5, false, 64},
        // Read like an integer: the flag takes 0 and "abc" is the next token.
        {"process01 0abc", 2, 1.5, false, 64},
        // A value that spells a key is read as that key.
        {"dimensions gamma 7", 2, 7.0, true, 64},
        {"distortion_data_center 1 x 3", 2, 1.5, true, 64},
    };
    for (const auto& c : cases) {
        const cdiVariables v =
            Parse(std::string("dimensions 2 gamma 1.5 process01 1 ") + c.text + " B_Nx 64\n");
        EXPECT_EQ(v.dimensions, c.dimensions) << c.text;
        EXPECT_EQ(v.gamma, c.gamma) << c.text;
        EXPECT_EQ(v.process01, c.process01) << c.text;
        EXPECT_EQ(v.B_Nx, c.B_Nx) << c.text;
    }

    // The integers before a malformed one are stored, those after it keep their values.
    const cdiVariables v = Parse("distortion_data_center 1 x 3");
    EXPECT_EQ(v.distortion_data_center[0], 1);
    EXPECT_EQ(v.distortion_data_center[1], 0);
    EXPECT_EQ(v.distortion_data_center[2], 0);

    // A key as the last token, with no value, changes nothing.
    const cdiVariables last = Parse("message_level");
    EXPECT_EQ(last.message_level, 0);
}

TEST(cdiVariables, EmptyOrCommentOnlyInputChangesNothing)
{
    for (const char* text : {"", "   \n\n", "# one\n# two\n#", "unknown tokens only\n"}) {
        cdiVariables v;
        v.B_Nx = 5;
        v.cdi_type[0] = 'x';
        std::istringstream in(text);
        v.Read(in);
        EXPECT_EQ(v.B_Nx, 5) << text;
        EXPECT_STREQ(v.cdi_type, "x") << text;
    }
}

TEST(cdiVariables, ReadsAFileAndKeepsItsPath)
{
    TempDir dir;
    const std::string name = dir.File("run.cdi");
    {
        std::ofstream out(name);
        out << "message_level m\nB_Nx 128\n";
    }
    cdiVariables v;
    CoutCapture log;
    EXPECT_TRUE(v.Read(name.c_str()));
    EXPECT_EQ(v.filename, name);
    EXPECT_EQ(v.message_level, 'm');
    EXPECT_EQ(v.B_Nx, 128);
    EXPECT_EQ(log.Text(), "");

    v.SetFilename("other.cdi");
    EXPECT_EQ(v.filename, "other.cdi");
}

TEST(cdiVariables, MissingFileLogsAndChangesOnlyTheFilename)
{
    TempDir dir;
    for (const std::string& path : {dir.File("absent.cdi"), dir.Path().string()}) {
        cdiVariables v;
        v.B_Nx = 5;
        CoutCapture log;
        EXPECT_FALSE(v.Read(path.c_str()));
        EXPECT_EQ(log.Text(), "File I/O Error: Error opening .cdi file\n");
        EXPECT_EQ(v.filename, path);
        EXPECT_EQ(v.B_Nx, 5);
    }
}

TEST(cdiVariables, FileNameThatDoesNotFitIsRecordedNotCut)
{
    // 127 characters fit the field of 128 bytes; 128 and more would be cut.
    const struct {
        std::size_t length;
        bool fits;
    } cases[] = {{1, true}, {127, true}, {128, false}, {200, false}};
    for (const auto& c : cases) {
        const std::string name(c.length, 'n');
        const cdiVariables v = Parse("By1_filename " + name + " B_Nx 16\nMRz_filename " + name);
        EXPECT_EQ(v.B_Nx, 16) << c.length;
        if (c.fits) {
            EXPECT_EQ(std::string(v.By1_filename), name);
            EXPECT_EQ(std::string(v.MRz_filename), name);
            EXPECT_TRUE(v.tooLongFileNames.empty()) << c.length;
        } else {
            // Nothing of the name is kept: a cut name may name another file.
            EXPECT_STREQ(v.By1_filename, "") << c.length;
            EXPECT_STREQ(v.MRz_filename, "") << c.length;
            ASSERT_EQ(v.tooLongFileNames.size(), 2u) << c.length;
            EXPECT_EQ(v.tooLongFileNames.at("By1_filename"), c.length);
            EXPECT_EQ(v.tooLongFileNames.at("MRz_filename"), c.length);
        }
    }
    EXPECT_EQ(cdiVariables::MaxFileNameLength, sizeof(cdiVariables().Bx1_filename) - 1);
    // A group name is a name too: one that does not fit is not cut either.
    const cdiVariables group = Parse("By1_ismrmrd_group " + std::string(128, 'g'));
    EXPECT_STREQ(group.By1_ismrmrd_group, "");
    EXPECT_EQ(group.tooLongFileNames.at("By1_ismrmrd_group"), 128u);

    // A later value of the key replaces the one that did not fit, and the other way.
    cdiVariables v = Parse("Bx1_filename " + std::string(130, 'a') + "\nBx1_filename b.raw");
    EXPECT_STREQ(v.Bx1_filename, "b.raw");
    EXPECT_TRUE(v.tooLongFileNames.empty());
    v = Parse("Bx1_filename b.raw\nBx1_filename " + std::string(130, 'a'));
    EXPECT_STREQ(v.Bx1_filename, "");
    EXPECT_EQ(v.tooLongFileNames.count("Bx1_filename"), 1u);
}

TEST(cdiVariables, FileThatIsNoOrdinaryFileEndsTheReadWithAReason)
{
    TempDir dir;
    const std::string fifo = dir.File("silent.cdi");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = dir.File("large.cdi");
    {
        std::ofstream out(large);
        out << "B_Nx 16\n" << std::string(cdiVariables::MaxFileBytes, '#') << "\n";
    }
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        // A FIFO that nobody writes: given up, not waited on for ever.
        {fifo,
         "nothing came from it for " + std::to_string(cdiVariables::PipeWaitSeconds) + " seconds"},
        // Endless devices: stopped at the size limit, not read until memory runs out.
        {"/dev/zero", "it is longer than 1 MiB, far more than any parameter file"},
        {"/dev/urandom", "it is longer than 1 MiB, far more than any parameter file"},
        {large, "it is longer than 1 MiB, far more than any parameter file"},
    };
    for (const auto& c : cases) {
        if (!std::filesystem::exists(c.path))
            continue;
        cdiVariables v;
        v.B_Nx = 5;
        CoutCapture log;
        EXPECT_FALSE(v.Read(c.path.c_str())) << c.path;
        EXPECT_EQ(v.readError, c.reason) << c.path;
        EXPECT_EQ(v.B_Nx, 5) << c.path;
        EXPECT_EQ(log.Text(), "") << c.path;
    }
}

TEST(cdiVariables, PipeWithAWriterIsReadToItsEnd)
{
    // What a process substitution <(cat FILE.cdi) hands over: /dev/fd/N of a pipe.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        const std::string text = "message_level a\nB_Nx 32 # size\ngamma 42.58e6\n";
        // In two pieces, the second after the reader has begun to wait.
        EXPECT_EQ(::write(ends[1], text.data(), 10), 10);
        std::this_thread::yield();
        EXPECT_EQ(::write(ends[1], text.data() + 10, text.size() - 10),
                  static_cast<ssize_t>(text.size() - 10));
        ::close(ends[1]);
    });
    const std::string path = "/dev/fd/" + std::to_string(ends[0]);
    cdiVariables v;
    CoutCapture log;
    EXPECT_TRUE(v.Read(path.c_str()));
    writer.join();
    ::close(ends[0]);
    EXPECT_EQ(v.readError, "");
    EXPECT_EQ(v.message_level, 'a');
    EXPECT_EQ(v.B_Nx, 32);
    EXPECT_DOUBLE_EQ(v.gamma, 42.58e6);
    EXPECT_EQ(log.Text(), "");
}
