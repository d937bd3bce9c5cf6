/* Preloaded into the binary under test (LD_PRELOAD): a file system without
 * locks, where every flock fails with ENOLCK. */
#include <errno.h>
#include <sys/file.h>

int flock(int fd, int operation) {
    (void)fd;
    (void)operation;
    errno = ENOLCK;
    return -1;
}
