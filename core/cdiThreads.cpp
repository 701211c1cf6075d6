// How many threads the slice-wise kernels use, and the loop that spreads slices over them.
#include "cdiThreads.h"
#include "cdiLog.h"
#include "cdiParse.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#if defined(CDI_THREADS_STD)
#include <thread>
#elif defined(_OPENMP)
#include <omp.h>
#endif

namespace {

// The count given to Set; 0 while none is.
std::atomic<int> explicitCount{0};

bool ParseWhole(const std::string& text, long long& value)
{
    return cdiParseInteger(text, value, true);
}

std::string FirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

int CoresFromQuota(long long quota, long long period)
{
    if (quota <= 0 || period <= 0)
        return 0;
    const long long cores = (quota + period - 1) / period;
    return static_cast<int>(std::min<long long>(cores, cdiThreads::MaxCount));
}

// The lowest quota of a control group and its ancestors, as cores; 0 without one.
// read(folder) gives the quota of one folder of the control-group file system.
template <typename Read> int LowestQuota(const std::string& root, std::string path, Read read)
{
    if (path.find("..") != std::string::npos)
        return 0;
    int lowest = 0;
    while (true) {
        const int cores = read(root + path);
        if (cores > 0 && (lowest == 0 || cores < lowest))
            lowest = cores;
        if (path.empty() || path == "/")
            break;
        const std::size_t slash = path.find_last_of('/');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    return lowest;
}

// The CPU quota of the process's control group (v2, else v1), as cores; 0 without one.
int CgroupCores()
{
    std::ifstream self("/proc/self/cgroup");
    std::string line, unified, legacy;
    bool haveUnified = false, haveLegacy = false;
    while (std::getline(self, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            unified = path;
            haveUnified = true;
        } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
            legacy = path;
            haveLegacy = true;
        }
    }
    int cores = 0;
    if (haveUnified)
        cores = LowestQuota("/sys/fs/cgroup", unified, [](const std::string& folder) {
            return cdiThreads::CoresFromCpuMax(FirstLine(folder + "/cpu.max"));
        });
    if (cores == 0 && haveLegacy)
        for (const char* mount : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
            cores = LowestQuota(mount, legacy, [](const std::string& folder) {
                return cdiThreads::CoresFromCfs(FirstLine(folder + "/cpu.cfs_quota_us"),
                                                FirstLine(folder + "/cpu.cfs_period_us"));
            });
            if (cores > 0)
                break;
        }
    return cores;
}

int AffinityCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return CPU_COUNT(&set);
}

int DetectAvailable()
{
    int cores = AffinityCores();
    if (cores <= 0)
        cores = 1;
    const int quota = CgroupCores();
    if (quota > 0)
        cores = std::min(cores, quota);
    return std::min(cores, cdiThreads::MaxCount);
}

} // namespace

namespace cdiThreads {

int Available()
{
    static const int cores = DetectAvailable();
    return cores;
}

bool ParseCount(const std::string& text, int& n)
{
    long long value = 0;
    if (!ParseWhole(text, value) || value < 1 || value > MaxCount)
        return false;
    n = static_cast<int>(value);
    return true;
}

int Count()
{
    const int fixed = explicitCount.load(std::memory_order_relaxed);
    if (fixed > 0)
        return fixed;
    int n = 0;
    const char* text = std::getenv(CountVariable);
    if (text && ParseCount(text, n))
        return n;
    return Available();
}

bool Set(int n)
{
    if (n < 0 || n > MaxCount)
        return false;
    explicitCount.store(n, std::memory_order_relaxed);
    return true;
}

int CoresFromCpuMax(const std::string& text)
{
    std::istringstream in(text);
    std::string quota, period;
    if (!(in >> quota >> period) || quota == "max")
        return 0;
    long long q = 0, p = 0;
    if (!ParseWhole(quota, q) || !ParseWhole(period, p))
        return 0;
    return CoresFromQuota(q, p);
}

int CoresFromCfs(const std::string& quota, const std::string& period)
{
    // An unlimited v1 quota is written as -1, which ParseWhole rejects.
    long long q = 0, p = 0;
    if (!ParseWhole(quota, q) || !ParseWhole(period, p))
        return 0;
    return CoresFromQuota(q, p);
}

void Block(int n, int count, int t, int& first, int& last)
{
    // The first n % count threads take one index more, as OpenMP's static schedule does.
    const int size = n / count, extra = n % count;
    first = t * size + std::min(t, extra);
    last = first + size + (t < extra ? 1 : 0);
}

void ForBlocks(int n, const std::function<void(int first, int last)>& body)
{
    if (n <= 0)
        return;
    const int threads = std::min(Count(), n);
    if (threads <= 1) {
        body(0, n);
        return;
    }
    // Lines the body writes from any thread go to the caller's log (a run's, not
    // standard output).
    cdiLog& log = cdiLog::Current();
#if defined(CDI_THREADS_STD)
    // Plain threads, for ThreadSanitizer builds: it cannot see the OpenMP runtime's
    // synchronisation and would report races that are not there.
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads) - 1);
    for (int t = 1; t < threads; ++t)
        workers.emplace_back([&, t] {
            const cdiLogScope scope(log);
            int first = 0, last = 0;
            Block(n, threads, t, first, last);
            body(first, last);
        });
    int first = 0, last = 0;
    Block(n, threads, 0, first, last);
    body(first, last);
    for (std::thread& w : workers)
        w.join();
#elif defined(_OPENMP)
#pragma omp parallel num_threads(threads)
    {
        const cdiLogScope scope(log);
        // The runtime may give fewer threads than asked; the blocks follow what it gave.
        int first = 0, last = 0;
        Block(n, omp_get_num_threads(), omp_get_thread_num(), first, last);
        if (first < last)
            body(first, last);
    }
#else
    body(0, n);
#endif
}

} // namespace cdiThreads
