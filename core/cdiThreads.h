// How many threads the slice-wise kernels use, and the loop that spreads slices over them.
#pragma once

#include <functional>
#include <string>

namespace cdiThreads {

// Name of the environment variable that sets the thread count (a positive whole number).
constexpr const char* CountVariable = "CDI_THREADS";
// Highest count accepted from any source; more threads than this only cost memory.
constexpr int MaxCount = 256;

// The cores this process may run on: the CPUs of its affinity mask, lowered to the CPU
// quota of its control group (v2 cpu.max, v1 cfs_quota_us / cfs_period_us, rounded up).
// Sources that cannot be read do not count; at least 1. Read once and remembered.
int Available();

// The number of threads to use: the count given to Set, else CDI_THREADS, else
// Available(). An unset, empty or unusable CDI_THREADS (not a whole number from 1 to
// MaxCount) is ignored and the default applies; the caller reports it if it wants to.
int Count();

// Fixes the count for every following kernel call: n from 1 to MaxCount (1 runs every
// loop on the calling thread alone); 0 goes back to CDI_THREADS or the default. Other
// values are ignored and false is returned. Call it between runs, not during one.
bool Set(int n);

// Reads a thread count written as a whole number from 1 to MaxCount, with nothing else
// around it; false for anything else.
bool ParseCount(const std::string& text, int& n);

// The CPU quota of a control group as whole cores (rounded up, at least 1), from the
// text of a v2 cpu.max file ("max 100000" or "150000 100000") or of a v1 quota and
// period pair; 0 when there is no quota or the text is not understood.
int CoresFromCpuMax(const std::string& text);
int CoresFromCfs(const std::string& quota, const std::string& period);

// Calls body(first, last) for consecutive blocks [first, last) that together cover
// 0..n-1, on up to Count() threads, one block per thread in the order of the threads
// (a static schedule). Every index is handled exactly once, so a body that writes only
// what its indices own gives the same result for any thread count; scratch space made
// at the top of the body is made once per thread. With one thread, or n < 2, the body
// runs once on the calling thread. The body must not throw.
void ForBlocks(int n, const std::function<void(int first, int last)>& body);

// The block of 0..n-1 that ForBlocks gives to thread t of count threads.
void Block(int n, int count, int t, int& first, int& last);

} // namespace cdiThreads
