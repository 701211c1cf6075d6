// Helpers shared by the tests.
#include "cdiTestUtil.h"

#include <atomic>
#include <random>
#include <unistd.h>

TempDir::TempDir(bool enter) : entered(enter)
{
    static std::atomic<unsigned> counter{0};
    std::random_device seed;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path = base / ("cdi-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                       "-" + std::to_string(seed() % 100000));
        if (std::filesystem::create_directory(path))
            break;
    }
    if (entered) {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(path);
    }
}

TempDir::~TempDir()
{
    std::error_code ignored;
    if (entered)
        std::filesystem::current_path(previous, ignored);
    std::filesystem::remove_all(path, ignored);
}
