/*
 * Maps a small file of u32 words as shared memory, so that processes which map the same file see
 * each other's stores. The file is opened, grown and mapped first; the caller's state is filled in
 * only once that has worked, and the first two words then decide whether the contents are kept or
 * set up afresh.
 */
#include "board/bench/statefile.h"
#include "board/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The search starts at 1 to skip the leading slash: "/var/bench/ticks" makes /var, then
// /var/bench. mkdir results are ignored, as a missing directory shows up when the file is opened.
void make_dirs(const std::string &file)
{
    // Creates every directory above the file; existing ones are fine.
    for (size_t pos = 1; (pos = file.find('/', pos)) != std::string::npos; ++pos)
        mkdir(file.substr(0, pos).c_str(), 0755);
}
} // namespace

bool bench_state_map(BenchState &st, const char *abs_path, u32 words, u32 magic, u32 layout,
                     void (*init_defaults)(BenchState &))
{
    std::string path = board_path(abs_path);
    make_dirs(path);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    off_t size = off_t(words) * 4;
    struct stat sb {};
    // The file only ever grows here, and the new bytes read as zero. Touching a mapped page that
    // lies wholly beyond the end of the file would raise SIGBUS.
    if (fstat(fd, &sb) != 0 || (sb.st_size < size && ftruncate(fd, size) != 0)) {
        // close() may overwrite errno, so the cause is kept across it for the caller.
        int e = errno;
        close(fd);
        errno = e;
        return false;
    }
    void *p = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        int e = errno;
        close(fd);
        errno = e;
        return false;
    }
    st.fd = fd;
    st.words = static_cast<u32 *>(p);
    st.count = words;
    if (bench_load(st, 0) != magic || bench_load(st, 1) != layout) {
        for (u32 i = 2; i < words; ++i)
            bench_store(st, i, 0);
        if (init_defaults)
            init_defaults(st);
        // Layout and magic go in after the defaults, so a setup that stops before this point fails
        // the check at the next mapping and is done again.
        bench_store(st, 1, layout);
        bench_store(st, 0, magic);
    }
    return true;
}
