// How much memory a job may take, from the system, the process limits and a setting.
#include "cdiMemory.h"
#include "cdiParse.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

constexpr std::uint64_t Unlimited = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t MiB = 1024ull * 1024ull;

// The "MemAvailable:" line of /proc/meminfo, in bytes.
std::uint64_t SystemAvailable()
{
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    while (in >> key >> kib) {
        std::getline(in, unit);
        if (key == "MemAvailable:")
            return kib * 1024ull;
    }
    return Unlimited;
}

// Field field (0-based) of /proc/self/statm, in bytes.
std::uint64_t StatmBytes(int field)
{
    std::ifstream in("/proc/self/statm");
    std::uint64_t pages = 0;
    for (int i = 0; i <= field; ++i)
        if (!(in >> pages))
            return 0;
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages * static_cast<std::uint64_t>(pageSize > 0 ? pageSize : 4096);
}

// Room left under a resource limit, given what the process already uses of it.
std::uint64_t RoomUnder(int resource, std::uint64_t used)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return Unlimited;
    const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
    return cap > used ? cap - used : 0;
}

// A whole number of bytes read from a control-group file, or Unlimited for "max"
// or a file that cannot be read.
std::uint64_t ReadCgroupValue(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    if (!(in >> text) || text == "max")
        return Unlimited;
    long long v = 0;
    if (!cdiParseInteger(text, v, true))
        return Unlimited;
    return static_cast<std::uint64_t>(v);
}

// The value of key in a control group's memory.stat, or 0.
std::uint64_t ReadCgroupStat(const std::string& path, const std::string& key)
{
    std::ifstream in(path);
    std::string name;
    std::uint64_t value = 0;
    while (in >> name >> value)
        if (name == key)
            return value;
    return 0;
}

// Room left in the process's control group, v2 or v1 at the usual places. Page
// cache that the kernel can drop (inactive files) does not count as used.
std::uint64_t CgroupRoom()
{
    std::ifstream self("/proc/self/cgroup");
    std::string line;
    std::string unified, legacy;
    while (std::getline(self, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty())
            unified = path;
        else if (("," + controllers + ",").find(",memory,") != std::string::npos)
            legacy = path;
    }
    std::string base, max, current, stat, inactive;
    if (!legacy.empty()) {
        base = "/sys/fs/cgroup/memory" + legacy;
        max = "/memory.limit_in_bytes";
        current = "/memory.usage_in_bytes";
        inactive = "total_inactive_file";
    } else if (!unified.empty()) {
        base = "/sys/fs/cgroup" + unified;
        max = "/memory.max";
        current = "/memory.current";
        inactive = "inactive_file";
    } else {
        return Unlimited;
    }
    if (base.find("..") != std::string::npos)
        return Unlimited;
    const std::uint64_t cap = ReadCgroupValue(base + max);
    // Version 1 writes "no limit" as a number near 2^63.
    if (cap == Unlimited || cap >= (std::uint64_t{1} << 60))
        return Unlimited;
    const std::uint64_t usage = ReadCgroupValue(base + current);
    if (usage == Unlimited)
        return cap;
    const std::uint64_t droppable = ReadCgroupStat(base + "/memory.stat", inactive);
    const std::uint64_t used = usage > droppable ? usage - droppable : 0;
    return cap > used ? cap - used : 0;
}

// The largest cap that can be set: more MiB would overflow a byte count.
constexpr std::uint64_t MaxSettingMiB = Unlimited / MiB;

// The cap set by the environment variable in MiB: 0 when unset or empty, and
// false when the text is not a whole number from 1 to MaxSettingMiB written with
// digits only (no sign, blanks, unit or fraction).
bool ParseSetting(std::uint64_t& mib)
{
    mib = 0;
    const char* text = std::getenv(cdiMemory::LimitVariable);
    if (!text || !*text)
        return true;
    long long value = 0;
    if (!cdiParseInteger(text, value, true) || value == 0 ||
        static_cast<unsigned long long>(value) > MaxSettingMiB)
        return false;
    mib = value;
    return true;
}

// The cap from the environment variable, or Unlimited when none is set. An
// unusable value leaves no room at all, so that nothing runs without its cap.
std::uint64_t SettingCap()
{
    std::uint64_t mib = 0;
    if (!ParseSetting(mib))
        return 0;
    return mib == 0 ? Unlimited : mib * MiB;
}

} // namespace

namespace cdiMemory {

std::string LimitProblem()
{
    std::uint64_t mib = 0;
    if (ParseSetting(mib))
        return std::string();
    return std::string(LimitVariable) + " is '" + std::getenv(LimitVariable) +
           "'; it must be a whole number of MiB from 1 to " + std::to_string(MaxSettingMiB) + ".";
}

std::uint64_t AvailableBytes()
{
    std::uint64_t room = SettingCap();
    room = std::min(room, SystemAvailable());
    room = std::min(room, RoomUnder(RLIMIT_AS, StatmBytes(0)));
    room = std::min(room, RoomUnder(RLIMIT_DATA, StatmBytes(5)));
    room = std::min(room, CgroupRoom());
    return room;
}

std::uint64_t VolumeBytes(long long nx, long long ny, long long nz, long long count)
{
    if (nx <= 0 || ny <= 0 || nz <= 0 || count <= 0)
        return 0;
    std::uint64_t bytes = sizeof(double);
    for (const long long factor : {nx, ny, nz, count}) {
        const auto f = static_cast<std::uint64_t>(factor);
        if (bytes > Unlimited / f)
            return Unlimited;
        bytes *= f;
    }
    return bytes;
}

bool Fits(std::uint64_t bytes, std::string& why)
{
    const std::string problem = LimitProblem();
    if (!problem.empty()) {
        why = problem;
        return false;
    }
    const std::uint64_t room = AvailableBytes();
    if (bytes < Unlimited && bytes <= room)
        return true;
    why = "about " + Describe(bytes) + " is needed, but only " + Describe(room) + " is available";
    return false;
}

std::string Describe(std::uint64_t bytes)
{
    const char* unit = "KiB";
    double value = static_cast<double>(bytes) / 1024.0;
    if (bytes >= 1024 * MiB) {
        unit = "GiB";
        value = static_cast<double>(bytes) / (1024.0 * MiB);
    } else if (bytes >= MiB) {
        unit = "MiB";
        value = static_cast<double>(bytes) / MiB;
    }
    // One decimal where it matters: "1.2 MiB", but "344 MiB".
    char text[64];
    std::snprintf(text, sizeof text, value < 10.0 ? "%.1f %s" : "%.0f %s", value, unit);
    return text;
}

} // namespace cdiMemory
