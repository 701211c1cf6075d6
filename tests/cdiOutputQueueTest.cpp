// Tests of the queue that takes a run's finished files to the disk.
#include "cdiOutputQueue.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "cdiAtomicFile.h"
#include "cdiTestUtil.h"

namespace fs = std::filesystem;

namespace {

// Storage index i gets the value i - 7.25, so every voxel differs and none is a whole number:
// index 0 holds -7.25, index 7 holds -0.25 and index 8 holds 0.75. The read-back compares with
// exact equality, so any rounding or reordering shows up.
cdiScalarDataset Numbered(int nx, int ny, int nz)
{
    cdiScalarDataset d(nx, ny, nz);
    for (std::size_t i = 0; i < d.Size(); ++i)
        d.Data()[i] = static_cast<double>(i) - 7.25;
    return d;
}

// Both the volume and its sidecar go inside the temporary folder. The sidecar is named after the
// file with ".json" added, and the z spacing of 2.5 mm comes back as Getdelz after reading.
cdiOutputQueue::NiftiJob Job(const TempDir& folder, const std::string& name, int nz = 3)
{
    cdiOutputQueue::NiftiJob job;
    job.name = name;
    job.path = folder.File(name);
    job.volume = std::make_unique<cdiScalarDataset>(Numbered(16, 8, nz));
    job.geometry.voxelMm[2] = 2.5;
    job.sidecarName = name + ".json";
    job.sidecarPath = folder.File(job.sidecarName);
    job.sidecarText = "{}\n";
    return job;
}

// A closed file with text, ready to be placed.
std::unique_ptr<cdiAtomicFile> Closed(const std::string& path, const std::string& text)
{
    auto file = std::make_unique<cdiAtomicFile>(path);
    file->Stream() << text;
    // The file has to close cleanly before it is handed to Place.
    EXPECT_TRUE(file->Close());
    return file;
}

} // namespace

TEST(cdiOutputQueue, FilesAppearOnlyWhenPlacedAndCopiesReadBackExactly)
{
    TempDir folder;
    // The same checks run with one worker and with three.
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        // No stop check is given here, unlike the stop test below.
        cdiOutputQueue queue(workers, 1, 1, nullptr);
        queue.Place(Closed(folder.File("a.dat"), "values"), "a.dat");
        // The existence check comes after WaitPlaced returns true, so the file must already be at
        // its final name by then.
        ASSERT_TRUE(queue.WaitPlaced("a.dat"));
        EXPECT_TRUE(fs::exists(folder.File("a.dat")));
        // The names mix ".nii.gz" and ".nii", so both endings are written and read back.
        for (const char* name : {"v1.nii.gz", "v2.nii", "v3.nii.gz", "v4.nii.gz"})
            ASSERT_TRUE(queue.AddNifti(Job(folder, name)));
        // Finish returns true only after every job has been written and nothing failed. Error is
        // streamed to explain a false result.
        ASSERT_TRUE(queue.Finish()) << queue.Error();
        EXPECT_FALSE(queue.Failed());
        for (const char* name : {"v1.nii.gz", "v2.nii", "v3.nii.gz", "v4.nii.gz"}) {
            cdiScalarDataset read;
            std::string error;
            ASSERT_TRUE(cdiReadNifti(folder.File(name), read, error)) << error;
            const cdiScalarDataset expected = Numbered(16, 8, 3);
            ASSERT_EQ(read.Size(), expected.Size());
            for (std::size_t i = 0; i < read.Size(); ++i)
                ASSERT_EQ(read.Data()[i], expected.Data()[i]) << name << " " << i;
            EXPECT_DOUBLE_EQ(read.Getdelz(), 2.5);
            EXPECT_TRUE(fs::exists(folder.File(std::string(name) + ".json")));
        }
    }
}

TEST(cdiOutputQueue, FirstFailureIsKeptAndLaterWorkRefused)
{
    TempDir folder;
    fs::create_directory(folder.File("bad.nii.gz")); // no file can take its name
    {
        cdiOutputQueue queue(2, 2, 1, nullptr);
        ASSERT_TRUE(queue.AddNifti(Job(folder, "bad.nii.gz")));
        EXPECT_FALSE(queue.Finish());
        EXPECT_TRUE(queue.Failed());
        // The message of the first failure is kept word for word.
        EXPECT_EQ(queue.Error(), "Cannot write the file bad.nii.gz: Is a directory.");
        // Once a job has failed, AddNifti refuses new work, and "later.nii.gz" is never created.
        EXPECT_FALSE(queue.AddNifti(Job(folder, "later.nii.gz")));
        // A file already written is still placed, but the wait reports the failure.
        queue.Place(Closed(folder.File("b.dat"), "x"), "b.dat");
        // The check at the end shows that b.dat is still placed, yet WaitPlaced returns false
        // because the queue has failed.
        EXPECT_FALSE(queue.WaitPlaced("b.dat"));
    }
    // These checks run after the block ends and the queue is destroyed.
    EXPECT_FALSE(fs::exists(folder.File("later.nii.gz")));
    EXPECT_TRUE(fs::is_regular_file(folder.File("b.dat")));
}

TEST(cdiOutputQueue, StopRequestEndsTheWaitsAndDropsUnmadeCopies)
{
    TempDir folder;
    std::atomic<bool> stop{false};
    const auto start = std::chrono::steady_clock::now();
    {
        cdiOutputQueue queue(1, 1, 12, [&] { return stop.load(); });
        // A large volume at the slowest level keeps the worker busy.
        ASSERT_TRUE(queue.AddNifti(Job(folder, "big.nii.gz", 400)));
        // The stop is raised only after the first job has been accepted.
        stop = true;
        EXPECT_FALSE(queue.AddNifti(Job(folder, "next.nii.gz")));
        // Finish returns false, but Failed stays false: a stop is not a failure.
        EXPECT_FALSE(queue.Finish());
        EXPECT_FALSE(queue.Failed());
    }
    // The time covers the destructor as well, so the stop must cut the big write short rather than
    // wait for it to finish.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    EXPECT_FALSE(fs::exists(folder.File("next.nii.gz")));
    // A leftover name starting with '.' is taken here to be an unfinished copy.
    for (const auto& entry : fs::directory_iterator(folder.Path()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary file was left";
}
