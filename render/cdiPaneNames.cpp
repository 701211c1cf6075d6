// Captions that tell the viewer's panes apart: file names, with folders where
// names repeat.
#include "cdiPaneNames.h"

#include <algorithm>
#include <cstddef>

namespace {

std::vector<std::string> Parts(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The last depth parts joined by '/'.
std::string Tail(const std::vector<std::string>& parts, std::size_t depth)
{
    std::string tail;
    for (std::size_t k = parts.size() - std::min(depth, parts.size()); k < parts.size(); ++k)
        tail += (tail.empty() ? "" : "/") + parts[k];
    return tail;
}

} // namespace

std::vector<std::string> cdiPaneNames(const std::vector<std::string>& paths)
{
    std::vector<std::vector<std::string>> parts;
    for (const std::string& path : paths)
        parts.push_back(Parts(path));
    std::vector<std::string> names(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (parts[i].empty())
            continue;
        // One more folder while another file ends the same way.
        std::size_t depth = 1;
        for (bool clash = true; clash && depth < parts[i].size();) {
            clash = false;
            for (std::size_t j = 0; j < paths.size() && !clash; ++j)
                clash = j != i && parts[j] != parts[i] &&
                        Tail(parts[j], depth) == Tail(parts[i], depth);
            if (clash)
                ++depth;
        }
        names[i] = Tail(parts[i], depth);
    }
    return names;
}
