/* Preloaded into the binary under test (LD_PRELOAD): an NFS home, where an
 * exclusive flock needs a descriptor open for writing (flock(2), "NFS
 * details") and fails with EBADF on one open for reading only, a folder's
 * descriptor among them. Every other lock is taken as usual. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

int flock(int fd, int operation) {
    if ((operation & LOCK_EX) != 0) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
            errno = EBADF;
            return -1;
        }
    }
    return (int)syscall(SYS_flock, fd, operation);
}
