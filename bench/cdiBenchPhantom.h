// A phantom dataset with noise in a temporary folder for the benchmarks, written once
// and removed at exit.
#pragma once

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <unistd.h>

#include "cdiPhantom.h"

struct cdiBenchPhantom {
    std::filesystem::path path;
    // n x n x nz voxels, in a folder named after tag, the process and n.
    cdiBenchPhantom(const std::string& tag, int n, int nz)
        : path(std::filesystem::temp_directory_path() /
               ("cdi-bench-" + tag + std::to_string(::getpid()) + "-" + std::to_string(n)))
    {
        cdiPhantom::Options options;
        options.nx = options.ny = n;
        options.nz = nz;
        options.noise = 0.01;
        options.messageLevel = 'a';
        std::string error;
        if (!cdiPhantom(options).Write(path.string(), error))
            std::cerr << "phantom: " << error << std::endl;
    }
    ~cdiBenchPhantom()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    cdiBenchPhantom(const cdiBenchPhantom&) = delete;
    cdiBenchPhantom& operator=(const cdiBenchPhantom&) = delete;
};
