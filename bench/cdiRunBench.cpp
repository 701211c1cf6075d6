// Whole runs as a user starts them, side by side: `cdi process` with one thread and with
// every core, with and without --nifti, the NumPy/SciPy/scikit-image peer script on the
// same phantom (also with --nifti), and the I/O floor (writing files of the sizes that a
// run leaves, without and with its NIfTI copies). Wall time per run and peak memory.
//
// Run: build/cdiRunBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//        --benchmark_enable_random_interleaving=true
// (interleaving spreads the noise of a busy machine over every benchmark alike).
// The phantoms are written once, in a temporary folder removed at exit. CDI_PEER_SCRIPT
// names the peer script when the source tree does not sit beside the shared folder.
#include "cdiThreads.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The script beside the source tree, as the developers keep it; CDI_PEER_SCRIPT names it
// where the tree is checked out elsewhere.
std::string PeerScript()
{
    const char* set = std::getenv("CDI_PEER_SCRIPT");
    return set && *set ? set : CDI_SOURCE_DIR "/../shared/peers/numpy_pipeline.py";
}

struct ChildResult {
    bool ok = false;
    double seconds = 0.0;
    double peakMegabytes = 0.0;
};

// Runs argv in folder with CDI_THREADS set to threads (0: left unset), its output thrown
// away; the wall time from start to exit and the child's peak resident memory.
ChildResult RunChild(const std::vector<std::string>& argv, const fs::path& folder, int threads)
{
    ChildResult result;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(127);
        if (threads > 0)
            setenv(cdiThreads::CountVariable, std::to_string(threads).c_str(), 1);
        else
            unsetenv(cdiThreads::CountVariable);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return result;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakMegabytes = usage.ru_maxrss / 1024.0; // KiB on Linux
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// A phantom of the given size, written once by the command line.
struct Phantom {
    fs::path folder;
    int nx, ny, nz;
};

const Phantom& PhantomOf(int n, int nz)
{
    static std::map<std::pair<int, int>, Phantom> made;
    static const fs::path root =
        fs::temp_directory_path() / ("cdi-run-bench-" + std::to_string(::getpid()));
    static const struct Cleanup {
        ~Cleanup()
        {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        }
    } cleanup;
    const auto key = std::make_pair(n, nz);
    auto it = made.find(key);
    if (it != made.end())
        return it->second;
    Phantom p{root / (std::to_string(n) + "x" + std::to_string(n) + "x" + std::to_string(nz)), n, n,
              nz};
    fs::create_directories(p.folder.parent_path());
    const std::string size = std::to_string(n) + "x" + std::to_string(n) + "x" + std::to_string(nz);
    if (!RunChild({CDI_EXE, "phantom", p.folder.string(), "--size", size}, root, 0).ok)
        std::cerr << "could not write the phantom " << size << std::endl;
    return made.emplace(key, p).first->second;
}

int ThreadsArg(std::int64_t arg)
{
    return arg > 0 ? static_cast<int>(arg) : cdiThreads::Available();
}

void Report(benchmark::State& state, const std::vector<double>& peaks)
{
    double peak = 0.0;
    for (double p : peaks)
        peak = std::max(peak, p);
    state.counters["peak_rss_MB"] = peak;
}

// Arguments: slice size, slices, threads (0: every core the process may use), NIfTI
// copies (1: --nifti).
void BM_CdiProcess(benchmark::State& state)
{
    const Phantom& p =
        PhantomOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int threads = ThreadsArg(state.range(2));
    const bool nifti = state.range(3) != 0;
    std::vector<std::string> argv = {CDI_EXE, "process", "phantom.cdi"};
    if (nifti)
        argv.push_back("--nifti");
    std::vector<double> peaks;
    for (auto _ : state) {
        const ChildResult r = RunChild(argv, p.folder, threads);
        if (!r.ok) {
            state.SkipWithError("cdi process failed");
            break;
        }
        state.SetIterationTime(r.seconds);
        peaks.push_back(r.peakMegabytes);
    }
    state.counters["threads"] = threads;
    Report(state, peaks);
}

// The peer script in the phantom's folder; skipped when python3 or its modules are missing.
// Arguments: slice size, slices, NIfTI copies through nibabel (1: --nifti).
void BM_PeerScript(benchmark::State& state)
{
    const Phantom& p =
        PhantomOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Started through its own first line, which names the system's python3 (a python3
    // earlier in PATH may lack the modules).
    std::vector<std::string> argv = {PeerScript(), "phantom.cdi"};
    if (state.range(2) != 0)
        argv.insert(argv.begin() + 1, "--nifti");
    std::vector<double> peaks;
    for (auto _ : state) {
        const ChildResult r = RunChild(argv, p.folder, 0);
        if (!r.ok) {
            state.SkipWithError("the peer script failed (python3-numpy, -scipy, -skimage?)");
            break;
        }
        state.SetIterationTime(r.seconds);
        peaks.push_back(r.peakMegabytes);
    }
    Report(state, peaks);
}

// The sizes of the files a run leaves in its folder (its volume files, run.json and,
// with NIfTI copies, those and their sidecars), found once by a run in a copy of the
// phantom's folder.
const std::vector<std::uintmax_t>& OutputSizes(const Phantom& p, bool nifti)
{
    static std::map<std::pair<fs::path, bool>, std::vector<std::uintmax_t>> found;
    const auto key = std::make_pair(p.folder, nifti);
    auto it = found.find(key);
    if (it != found.end())
        return it->second;
    const fs::path copy = p.folder.string() + (nifti ? "-sizes-nifti" : "-sizes");
    fs::create_directories(copy);
    // The phantom's own files only: earlier runs have left their outputs beside them.
    std::vector<std::string> inputs;
    for (const auto& entry : fs::directory_iterator(p.folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "phantom.cdi" && entry.path().extension() != ".raw")
            continue;
        fs::copy_file(entry.path(), copy / name, fs::copy_options::overwrite_existing);
        inputs.push_back(name);
    }
    std::vector<std::string> argv = {CDI_EXE, "process", "phantom.cdi"};
    if (nifti)
        argv.push_back("--nifti");
    std::vector<std::uintmax_t> sizes;
    if (RunChild(argv, copy, 0).ok)
        for (const auto& entry : fs::directory_iterator(copy))
            if (std::find(inputs.begin(), inputs.end(), entry.path().filename().string()) ==
                inputs.end())
                sizes.push_back(entry.file_size());
    std::error_code ignored;
    fs::remove_all(copy, ignored);
    return found.emplace(key, sizes).first->second;
}

// The floor of a run's output: files of the sizes a run leaves (with --nifti: also its
// copies), written in 1 MiB blocks, each synced to disk and renamed into place, in the
// phantom's folder. Arguments: slice size, slices, NIfTI copies (1: their bytes too).
void BM_IOFloor(benchmark::State& state)
{
    const Phantom& p =
        PhantomOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::vector<std::uintmax_t>& sizes = OutputSizes(p, state.range(2) != 0);
    if (sizes.empty()) {
        state.SkipWithError("cdi process failed");
        return;
    }
    constexpr std::size_t kBlock = 1 << 20;
    const std::vector<char> block(kBlock, 1);
    double total = 0.0;
    for (std::uintmax_t bytes : sizes)
        total += static_cast<double>(bytes);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t f = 0; f < sizes.size(); ++f) {
            const fs::path tmp = p.folder / ("floor" + std::to_string(f) + ".tmp");
            const fs::path dat = p.folder / ("floor" + std::to_string(f) + ".dat");
            const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) {
                state.SkipWithError("cannot write in the phantom folder");
                return;
            }
            for (std::uintmax_t done = 0; done < sizes[f];) {
                const ssize_t n = write(
                    fd, block.data(),
                    static_cast<std::size_t>(std::min<std::uintmax_t>(kBlock, sizes[f] - done)));
                if (n <= 0)
                    break;
                done += static_cast<std::uintmax_t>(n);
            }
            fsync(fd);
            close(fd);
            fs::rename(tmp, dat);
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        for (std::size_t f = 0; f < sizes.size(); ++f)
            fs::remove(p.folder / ("floor" + std::to_string(f) + ".dat"));
    }
    state.counters["files"] = static_cast<double>(sizes.size());
    state.counters["MB_written"] = total / 1e6;
}

} // namespace

BENCHMARK(BM_CdiProcess)
    ->Args({256, 16, 1, 0})
    ->Args({256, 16, 0, 0})
    ->Args({256, 16, 0, 1})
    ->Args({512, 32, 1, 0})
    ->Args({512, 32, 0, 0})
    ->Args({512, 32, 0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_PeerScript)
    ->Args({256, 16, 0})
    ->Args({256, 16, 1})
    ->Args({512, 32, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_IOFloor)
    ->Args({256, 16, 0})
    ->Args({256, 16, 1})
    ->Args({512, 32, 0})
    ->Args({512, 32, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
