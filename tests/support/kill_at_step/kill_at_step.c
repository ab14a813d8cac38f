/* Preloaded into a program under test (LD_PRELOAD): counts the calls that change files below one
 * folder and kills the process with SIGKILL right before the Nth, so that a test can stop the real
 * program at every step where it writes to disk. The shipped programs carry nothing of this.
 *
 *   KILL_AT_STEP_SCOPE   folder whose files count (absolute, no trailing slash); nothing outside
 *   KILL_AT_STEP_N       kill before this step (1-based); 0 or unset: never
 *   KILL_AT_STEP_COUNT   file that receives the number of steps when the process ends normally
 *   KILL_AT_STEP_NO_EXCHANGE  1: renameat2 with RENAME_EXCHANGE fails with EINVAL, as on a file
 *                        system without the exchange (the refused call changes nothing and is no step)
 *
 * Steps: opening for writing (create or truncate included, mkstemp's temporary files too), write/pwrite/writev, ftruncate,
 * copy_file_range/sendfile, rename, unlink, rmdir, mkdir, link, symlink, chmod. Calls that glibc
 * makes internally (stdio's own writes) cannot be seen this way; their open and rename still are. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static const char* scope;
static size_t scopeLength;
static long killAt;
static long steps;

static int passive;
static int noExchange;

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

__attribute__((constructor)) static void setUp(void)
{
    /* Only the process the test started counts and reports: the programs it starts (a launcher
       it restarts, a background updater) inherit the preload, and their count, written when they
       end, would replace the one the test reads. */
    char self[32];
    snprintf(self, sizeof self, "%ld", (long)getpid());
    const char* owner = getenv("KILL_AT_STEP_OWNER");
    if (owner && strcmp(owner, self) != 0) {
        passive = 1;
        return;
    }
    setenv("KILL_AT_STEP_OWNER", self, 1);
    scope = getenv("KILL_AT_STEP_SCOPE");
    scopeLength = scope ? strlen(scope) : 0;
    const char* n = getenv("KILL_AT_STEP_N");
    killAt = n ? atol(n) : 0;
}

__attribute__((constructor)) static void readFileSystemTraits(void)
{
    /* Every process of the run sees the same file system, the ones it starts included. */
    const char* exchange = getenv("KILL_AT_STEP_NO_EXCHANGE");
    noExchange = exchange && strcmp(exchange, "1") == 0;
}

__attribute__((destructor)) static void report(void)
{
    const char* countFile = getenv("KILL_AT_STEP_COUNT");
    if (passive || !countFile)
        return;
    FILE* f = fopen(countFile, "w");
    if (f) {
        fprintf(f, "%ld\n", steps);
        fclose(f);
    }
}

static int inScope(const char* path)
{
    if (!scope || !path || scopeLength == 0)
        return 0;
    char absolute[PATH_MAX];
    if (path[0] != '/') {
        if (!getcwd(absolute, sizeof absolute))
            return 0;
        size_t used = strlen(absolute);
        snprintf(absolute + used, sizeof absolute - used, "/%s", path);
        path = absolute;
    }
    return strncmp(path, scope, scopeLength) == 0 && (path[scopeLength] == '/' || path[scopeLength] == '\0');
}

static int atInScope(int dirfd, const char* path)
{
    if (!path)
        return 0;
    if (path[0] == '/' || dirfd == AT_FDCWD)
        return inScope(path);
    char link[64], dir[PATH_MAX], joined[2 * PATH_MAX + 2];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    const ssize_t n = readlink(link, dir, sizeof dir - 1);
    if (n <= 0)
        return 0;
    dir[n] = '\0';
    snprintf(joined, sizeof joined, "%s/%s", dir, path);
    return inScope(joined);
}

static int fdInScope(int fd)
{
    if (fd <= 2)
        return 0;
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return 0;
    target[n] = '\0';
    return inScope(target);
}

static void step(int counts)
{
    if (!counts)
        return;
    /* Counted atomically: a program that changes files on several threads is killed at exactly
       one step all the same. */
    const long now = __atomic_add_fetch(&steps, 1, __ATOMIC_SEQ_CST);
    if (killAt > 0 && now == killAt)
        raise(SIGKILL);
}

#define REAL(name, type) static __typeof__(type) real_##name; if (!real_##name) real_##name = (type)dlsym(RTLD_NEXT, #name)

static int writesFlags(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

int open(const char* path, int flags, ...)
{
    REAL(open, int (*)(const char*, int, ...));
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) { va_list ap; va_start(ap, flags); mode = va_arg(ap, mode_t); va_end(ap); }
    step(writesFlags(flags) && inScope(path));
    return real_open(path, flags, mode);
}
int open64(const char* path, int flags, ...)
{
    REAL(open64, int (*)(const char*, int, ...));
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) { va_list ap; va_start(ap, flags); mode = va_arg(ap, mode_t); va_end(ap); }
    step(writesFlags(flags) && inScope(path));
    return real_open64(path, flags, mode);
}
int openat(int dirfd, const char* path, int flags, ...)
{
    REAL(openat, int (*)(int, const char*, int, ...));
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) { va_list ap; va_start(ap, flags); mode = va_arg(ap, mode_t); va_end(ap); }
    step(writesFlags(flags) && atInScope(dirfd, path));
    return real_openat(dirfd, path, flags, mode);
}
int openat64(int dirfd, const char* path, int flags, ...)
{
    REAL(openat64, int (*)(int, const char*, int, ...));
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) { va_list ap; va_start(ap, flags); mode = va_arg(ap, mode_t); va_end(ap); }
    step(writesFlags(flags) && atInScope(dirfd, path));
    return real_openat64(dirfd, path, flags, mode);
}
int mkstemp(char* pattern)
{
    REAL(mkstemp, int (*)(char*));
    step(inScope(pattern));
    return real_mkstemp(pattern);
}
int mkostemp(char* pattern, int flags)
{
    REAL(mkostemp, int (*)(char*, int));
    step(inScope(pattern));
    return real_mkostemp(pattern, flags);
}
int mkstemp64(char* pattern)
{
    REAL(mkstemp64, int (*)(char*));
    step(inScope(pattern));
    return real_mkstemp64(pattern);
}
int mkostemp64(char* pattern, int flags)
{
    REAL(mkostemp64, int (*)(char*, int));
    step(inScope(pattern));
    return real_mkostemp64(pattern, flags);
}
ssize_t write(int fd, const void* buf, size_t count)
{
    REAL(write, ssize_t (*)(int, const void*, size_t));
    step(fdInScope(fd));
    return real_write(fd, buf, count);
}
ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset)
{
    REAL(pwrite, ssize_t (*)(int, const void*, size_t, off_t));
    step(fdInScope(fd));
    return real_pwrite(fd, buf, count, offset);
}
ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset)
{
    REAL(pwrite64, ssize_t (*)(int, const void*, size_t, off_t));
    step(fdInScope(fd));
    return real_pwrite64(fd, buf, count, offset);
}
ssize_t writev(int fd, const struct iovec* iov, int count)
{
    REAL(writev, ssize_t (*)(int, const struct iovec*, int));
    step(fdInScope(fd));
    return real_writev(fd, iov, count);
}
int ftruncate(int fd, off_t length)
{
    REAL(ftruncate, int (*)(int, off_t));
    step(fdInScope(fd));
    return real_ftruncate(fd, length);
}
int ftruncate64(int fd, off_t length)
{
    REAL(ftruncate64, int (*)(int, off_t));
    step(fdInScope(fd));
    return real_ftruncate64(fd, length);
}
ssize_t copy_file_range(int in, off_t* inOff, int out, off_t* outOff, size_t len, unsigned flags)
{
    REAL(copy_file_range, ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned));
    step(fdInScope(out));
    return real_copy_file_range(in, inOff, out, outOff, len, flags);
}
ssize_t sendfile(int out, int in, off_t* offset, size_t count)
{
    REAL(sendfile, ssize_t (*)(int, int, off_t*, size_t));
    step(fdInScope(out));
    return real_sendfile(out, in, offset, count);
}
ssize_t sendfile64(int out, int in, off_t* offset, size_t count)
{
    REAL(sendfile64, ssize_t (*)(int, int, off_t*, size_t));
    step(fdInScope(out));
    return real_sendfile64(out, in, offset, count);
}
int rename(const char* from, const char* to)
{
    REAL(rename, int (*)(const char*, const char*));
    step(inScope(from) || inScope(to));
    return real_rename(from, to);
}
int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    REAL(renameat, int (*)(int, const char*, int, const char*));
    step(atInScope(fromDir, from) || atInScope(toDir, to));
    return real_renameat(fromDir, from, toDir, to);
}
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    REAL(renameat2, int (*)(int, const char*, int, const char*, unsigned));
    if (noExchange && (flags & RENAME_EXCHANGE)) {
        errno = EINVAL;
        return -1;
    }
    step(atInScope(fromDir, from) || atInScope(toDir, to));
    return real_renameat2(fromDir, from, toDir, to, flags);
}
int unlink(const char* path)
{
    REAL(unlink, int (*)(const char*));
    step(inScope(path));
    return real_unlink(path);
}
int unlinkat(int dirfd, const char* path, int flags)
{
    REAL(unlinkat, int (*)(int, const char*, int));
    step(atInScope(dirfd, path));
    return real_unlinkat(dirfd, path, flags);
}
int remove(const char* path)
{
    REAL(remove, int (*)(const char*));
    step(inScope(path));
    return real_remove(path);
}
int rmdir(const char* path)
{
    REAL(rmdir, int (*)(const char*));
    step(inScope(path));
    return real_rmdir(path);
}
int mkdir(const char* path, mode_t mode)
{
    REAL(mkdir, int (*)(const char*, mode_t));
    step(inScope(path));
    return real_mkdir(path, mode);
}
int link(const char* from, const char* to)
{
    REAL(link, int (*)(const char*, const char*));
    step(inScope(to));
    return real_link(from, to);
}
int symlink(const char* target, const char* path)
{
    REAL(symlink, int (*)(const char*, const char*));
    step(inScope(path));
    return real_symlink(target, path);
}
int chmod(const char* path, mode_t mode)
{
    REAL(chmod, int (*)(const char*, mode_t));
    step(inScope(path));
    return real_chmod(path, mode);
}
