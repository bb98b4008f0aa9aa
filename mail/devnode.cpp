// The random device the TLS library reads.
#include "mail/mail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "board/paths.h"

void create_tls_dev_node()
{
    const std::string path = board_path("/dev/urandom");
    int fd = open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        close(fd);
        return;
    }
    mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 9));
}
