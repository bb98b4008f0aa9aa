// Temporary directories of tests, fuzz targets and benchmarks that remove
// themselves: under $TMPDIR (or /tmp), named after a prefix.
//
// Only the process that made a directory removes it: a forked child (a
// death test, a board's fork) that exits runs the same atexit handlers and
// destructors and must leave its parent's directory alone. A process that a
// death test starts afresh makes its directories inside one of its parent's,
// so that the parent removes them even when the child ends with _exit.
#pragma once
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace test_tmp {

// The directory temporary files go under: $TMPDIR when it names one, else /tmp.
inline std::string base()
{
    const char *t = std::getenv("TMPDIR");
    struct stat st;
    if (t && t[0] == '/' && stat(t, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::string b = t;
        while (b.size() > 1 && b.back() == '/')
            b.pop_back();
        return b;
    }
    return "/tmp";
}

// Undoes mounts at or below dir made in this process's mount namespace
// (a test may mount a tmpfs inside its root), deepest first.
inline void unmount_below(const std::string &dir)
{
    std::ifstream f("/proc/self/mountinfo");
    std::vector<std::string> points;
    for (std::string line; std::getline(f, line);) {
        std::istringstream in(line);
        std::string id, parent, dev, root, point;
        if (!(in >> id >> parent >> dev >> root >> point))
            continue;
        if (point == dir || point.compare(0, dir.size() + 1, dir + "/") == 0)
            points.push_back(point);
    }
    for (auto p = points.rbegin(); p != points.rend(); ++p)
        umount2(p->c_str(), MNT_DETACH);
}

// Removes dir and all below it; quiet when it is gone already. A directory
// a test left without write or search permission is opened up first.
inline void remove(const std::string &dir)
{
    if (dir.empty() || dir == "/")
        return;
    unmount_below(dir);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!ec)
        return;
    namespace fs = std::filesystem;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        if (it->is_directory(e2) && !it->is_symlink(e2))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, e2);
    }
    std::filesystem::remove_all(dir, ec);
}

namespace detail {
constexpr const char nest_var[] = "VMB_TEST_TMP_NEST";

struct Owned {
    pid_t pid;
    std::string path;
};

inline std::vector<Owned> &at_exit_list()
{
    static auto *list = new std::vector<Owned>; // outlives the static destructors
    return *list;
}

inline void remove_at_exit()
{
    auto &list = at_exit_list();
    for (auto d = list.rbegin(); d != list.rend(); ++d)
        if (d->pid == getpid())
            remove(d->path);
}

inline void remove_when_done(const std::string &path)
{
    static const bool registered = std::atexit(remove_at_exit) == 0;
    (void)registered;
    at_exit_list().push_back({getpid(), path});
}

// Where this process makes its directories: inside the directory a parent
// process named for its children, else under base(). The first directory a
// process makes for itself names one for its own children beside it.
inline std::string parent_for_new()
{
    const char *n = std::getenv(nest_var);
    const char *colon = n ? std::strchr(n, ':') : nullptr;
    if (colon && std::atol(n) != long(getpid())) {
        const std::string nest = colon + 1;
        if (mkdir(nest.c_str(), 0700) == 0 || errno == EEXIST)
            return nest;
    }
    return base();
}

inline void name_nest_for_children(const std::string &first)
{
    const char *n = std::getenv(nest_var);
    if (n && std::atol(n) == long(getpid()))
        return;
    const std::string nest = first + "-children";
    setenv(nest_var, (std::to_string(getpid()) + ":" + nest).c_str(), 1);
    remove_when_done(nest);
}
} // namespace detail

// Makes a fresh directory named prefix + six random characters; empty on
// failure. The caller removes it (Dir does so when it goes).
inline std::string make(const std::string &prefix)
{
    const std::string parent = detail::parent_for_new();
    std::string t = parent + "/" + prefix + "XXXXXX";
    if (!mkdtemp(t.data()))
        return std::string();
    if (parent == base())
        detail::name_nest_for_children(t);
    return t;
}

// A directory that lives until the end of the process, removed at exit.
inline std::string make_for_process(const std::string &prefix)
{
    std::string d = make(prefix);
    if (!d.empty())
        detail::remove_when_done(d);
    return d;
}

// A directory removed when the object goes (in the process that made it).
class Dir {
public:
    Dir() = default;
    explicit Dir(const std::string &prefix) : path_(make(prefix)), pid_(getpid()) {}
    Dir(const Dir &) = delete;
    Dir &operator=(const Dir &) = delete;
    Dir(Dir &&o) noexcept : path_(std::move(o.path_)), pid_(o.pid_) { o.path_.clear(); }
    Dir &operator=(Dir &&o) noexcept
    {
        if (this != &o) {
            reset();
            path_ = std::move(o.path_);
            pid_ = o.pid_;
            o.path_.clear();
        }
        return *this;
    }
    ~Dir() { reset(); }

    const std::string &path() const { return path_; }
    const char *c_str() const { return path_.c_str(); }
    bool ok() const { return !path_.empty(); }
    // Removes the directory now (a board still using it has been stopped).
    void reset()
    {
        if (!path_.empty() && pid_ == getpid())
            remove(path_);
        path_.clear();
    }

private:
    std::string path_;
    pid_t pid_ = 0;
};

} // namespace test_tmp
