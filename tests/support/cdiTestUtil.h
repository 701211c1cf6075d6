// Helpers shared by the tests: capturing std::cout, temporary folders, the kernel threads.
#pragma once

#include "cdiThreads.h"

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

// Captures everything written to std::cout while it lives.
class CoutCapture {
  public:
    CoutCapture() : old(std::cout.rdbuf(buffer.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(old); }
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;
    std::string Text() const { return buffer.str(); }

  private:
    std::ostringstream buffer;
    std::streambuf* old;
};

// A fresh empty folder under the system's temporary folder, removed with its
// contents when the object goes; optionally the current directory while it lives.
class TempDir {
  public:
    explicit TempDir(bool enter = false);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path; }
    std::string File(const std::string& name) const { return (path / name).string(); }

  private:
    std::filesystem::path path;
    std::filesystem::path previous;
    bool entered;
};

// Fixes the kernels' thread count while it lives; afterwards the default applies again.
class ThreadCount {
  public:
    explicit ThreadCount(int n) { cdiThreads::Set(n); }
    ~ThreadCount() { cdiThreads::Set(0); }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;
};

// Thread counts that a kernel's results must not depend on: one, the two of a small
// machine, and a count that does not divide the usual slice counts.
constexpr int TestedThreadCounts[] = {1, 2, 3};

// The whole content of a file; empty when it cannot be read.
std::string ReadFileText(const std::string& path);

// How a command run through the shell ended, with what it wrote.
struct CommandResult {
    int status = -1; // its exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs commandLine through the shell, its standard output and error captured in files
// of dir (stdout.txt, stderr.txt).
CommandResult RunCaptured(const std::string& commandLine, const TempDir& dir);
