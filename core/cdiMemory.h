// How much memory a job may take, checked before volumes are allocated.
#pragma once

#include <cstdint>
#include <string>

namespace cdiMemory {

// Name of the environment variable that caps the memory a job may take, in MiB
// (a positive whole number); unset or empty, it sets no cap.
constexpr const char* LimitVariable = "CDI_MEMORY_LIMIT_MB";

// Why the value of CDI_MEMORY_LIMIT_MB cannot be used, as one sentence naming
// the variable and its value ("CDI_MEMORY_LIMIT_MB is '1.5'; it must be a whole
// number of MiB from 1 to ..."); empty when it is unset, empty or usable.
// A job is refused while this is not empty: an unusable value caps at nothing.
std::string LimitProblem();

// Bytes this process can still take: the smallest of the memory the system
// reports as available, the room left under the process's address-space and
// data-size limits, the room left in its control group, and the cap set by
// CDI_MEMORY_LIMIT_MB. Sources that cannot be read do not count.
std::uint64_t AvailableBytes();

// Bytes of nx * ny * nz doubles times count, saturating instead of overflowing.
std::uint64_t VolumeBytes(long long nx, long long ny, long long nz, long long count = 1);

// True when bytes fit into AvailableBytes(). Otherwise false, with why set to a
// sentence such as "about 2.0 GiB is needed, but only 512 MiB is available", or
// to LimitProblem() when the setting cannot be used.
bool Fits(std::uint64_t bytes, std::string& why);

// A byte count as people read it: "812 KiB", "1.2 MiB", "96 MiB", "2.0 GiB".
std::string Describe(std::uint64_t bytes);

} // namespace cdiMemory
