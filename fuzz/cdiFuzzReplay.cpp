// Runs a fuzz target once on every file of the folders (or the files) given, as
// an ordinary program: the seeds and the inputs kept from earlier findings run
// this way with every test, without the fuzzing engine.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    // Every input is read before the target starts, since a target may change
    // the working folder.
    std::vector<fs::path> names;
    for (int i = 1; i < argc; ++i) {
        const fs::path path(argv[i]);
        if (fs::is_directory(path)) {
            for (const auto& entry : fs::directory_iterator(path))
                if (entry.is_regular_file())
                    names.push_back(entry.path());
        } else if (fs::is_regular_file(path)) {
            names.push_back(path);
        } else {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> inputs;
    for (const fs::path& name : names) {
        std::ifstream in(name, std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    LLVMFuzzerInitialize(&argc, &argv);
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        std::fprintf(stderr, "%s\n", names[k].filename().c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(inputs[k].data()),
                               inputs[k].size());
    }
    std::fprintf(stderr, "%zu inputs ran\n", inputs.size());
    return inputs.empty() ? 1 : 0;
}
