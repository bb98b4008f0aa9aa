/*
 * Keeps one process-wide root string and puts it in front of absolute paths; a later change of
 * root affects only paths built afterwards.
 */
#include "board/paths.h"

#include <cstdlib>

namespace {
std::string &root_storage()
{
    // The environment is read once, on first use. Trailing slashes go, so "/tmp/b//" becomes
    // "/tmp/b" and "/" becomes "".
    static std::string root = [] {
        const char *env = std::getenv("VMB_BOARD_ROOT");
        std::string r = env ? env : "";
        while (!r.empty() && r.back() == '/')
            r.pop_back();
        return r;
    }();
    return root;
}
} // namespace

const std::string &board_root() { return root_storage(); }

void board_set_root(std::string_view root)
{
    std::string r(root);
    while (!r.empty() && r.back() == '/')
        r.pop_back();
    root_storage() = r;
}

std::string board_path(std::string_view abs_path)
{
    const std::string &r = root_storage();
    // Relative and empty paths come back unchanged.
    if (abs_path.empty() || abs_path.front() != '/')
        return std::string(abs_path);
    std::string out;
    out.reserve(r.size() + abs_path.size());
    out.append(r).append(abs_path);
    return out;
}
