/* Preloaded into a server that drops its supplementary groups: inside the
 * bench's user namespace setgroups() is denied, and the server would end.
 * Only the group list is left as it is; the user and group ids still
 * change as the server asks. */
#define _GNU_SOURCE
#include <grp.h>
#include <sys/types.h>

int setgroups(size_t size, const gid_t *list)
{
    (void)size;
    (void)list;
    return 0;
}

int initgroups(const char *user, gid_t group)
{
    (void)user;
    (void)group;
    return 0;
}
