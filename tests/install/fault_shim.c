/* Faults of the local file system on demand, for the crash-point sweep:
 * loaded with LD_PRELOAD into tessaly-install, it fails, or kills the
 * process at, the N-th call of one kind that touches a path below a
 * folder. Every other call goes through unchanged.
 *
 *   TESSALY_FAULT_UNDER   the folder whose paths count (the installation's)
 *   TESSALY_FAULT_OP      rename | mkdir | create | write | unlink | rmdir
 *   TESSALY_FAULT_AT      N: the N-th call of that kind below the folder
 *   TESSALY_FAULT_ERRNO   the error to fail with (ENOSPC, EXDEV, EACCES,
 *                         EDQUOT, EIO), or "kill" (SIGKILL before the
 *                         call) or "kill-after" (SIGKILL after it)
 *   TESSALY_FAULT_COUNT   a file that receives "OP COUNT" lines at exit:
 *                         how many calls of each kind there were
 */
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
#include <sys/stat.h>
#include <unistd.h>

/* The values double as indexes into kOpNames and g_counts, so the names must follow the same order
   as this list. OP_COUNT stays last because it is the number of kinds. */
enum { OP_RENAME, OP_MKDIR, OP_CREATE, OP_WRITE, OP_UNLINK, OP_RMDIR, OP_COUNT };
static const char* const kOpNames[OP_COUNT] = {"rename", "mkdir", "create", "write", "unlink", "rmdir"};

/* Load sets these once, before main, and later code only reads them. g_under points at the
   environment string itself, and only its first g_underLength bytes are compared. */
static const char* g_under;
static size_t g_underLength;
/* This stays -1 when TESSALY_FAULT_OP is missing or names no kind. Decide never matches -1, so the
   shim then only counts calls. */
static int g_op = -1;
static long g_at;
static int g_error;
/* While g_kill is nonzero, g_error stays 0 and is never read: Decide either raises SIGKILL at once
   or returns 2, and never returns -1. */
static int g_kill; /* 1 before, 2 after */
/* Holds one tally per kind of the calls that touch the folder. Decide bumps it atomically from any
   thread, and Save writes it out. */
static long g_counts[OP_COUNT];
/* Kept per thread, so one thread resolving a descriptor in write does not silence the fault checks
   of another thread. */
static __thread int g_inside;

static void Load(void) __attribute__((constructor));
static void Save(void) __attribute__((destructor));

/* Runs as a constructor when the library is loaded, so the settings are in place before the
   program makes its first intercepted call. */
static void Load(void)
{
    g_under = getenv("TESSALY_FAULT_UNDER");
    g_underLength = g_under ? strlen(g_under) : 0;
    const char* op = getenv("TESSALY_FAULT_OP");
    for (int i = 0; op && i < OP_COUNT; ++i) {
        if (strcmp(op, kOpNames[i]) == 0)
            g_op = i;
    }
    const char* at = getenv("TESSALY_FAULT_AT");
    /* atol gives 0 for an unset or non-numeric value. Counts start at 1, so no call then matches
       and the run only counts. */
    g_at = at ? atol(at) : 0;
    const char* error = getenv("TESSALY_FAULT_ERRNO");
    /* A missing TESSALY_FAULT_ERRNO falls back to EIO, and so does any name not recognised below. */
    if (!error)
        error = "EIO";
    if (strcmp(error, "kill") == 0)
        g_kill = 1;
    else if (strcmp(error, "kill-after") == 0)
        g_kill = 2;
    else if (strcmp(error, "ENOSPC") == 0)
        g_error = ENOSPC;
    else if (strcmp(error, "EXDEV") == 0)
        g_error = EXDEV;
    else if (strcmp(error, "EACCES") == 0)
        g_error = EACCES;
    else if (strcmp(error, "EDQUOT") == 0)
        g_error = EDQUOT;
    else
        g_error = EIO;
}

/* Runs as a destructor at normal exit. A process ended by SIGKILL, including both kill modes,
   writes no counts. It writes one line per kind, such as "mkdir 3", including kinds with a count
   of 0. */
static void Save(void)
{
    const char* path = getenv("TESSALY_FAULT_COUNT");
    if (!path)
        return;
    FILE* file = fopen(path, "w");
    if (!file)
        return;
    for (int i = 0; i < OP_COUNT; ++i)
        fprintf(file, "%s %ld\n", kOpNames[i], g_counts[i]);
    fclose(file);
}

/* Returns 1 when path is g_under itself or lies inside it. It returns 0 when no folder is set,
   when path is null, or when the working folder cannot be read. */
static int Below(const char* path)
{
    if (!g_under || !path)
        return 0;
    char absolute[PATH_MAX];
    /* A relative path is joined to the working folder as text. The strncat limits keep the joined
       result within PATH_MAX. */
    if (path[0] != '/') {
        if (!getcwd(absolute, sizeof(absolute)))
            return 0;
        strncat(absolute, "/", sizeof(absolute) - strlen(absolute) - 1);
        strncat(absolute, path, sizeof(absolute) - strlen(absolute) - 1);
        path = absolute;
    }
    /* The character after the prefix must end a component. With g_under "/srv/app", both
       "/srv/app" and "/srv/app/x" count, but "/srv/apple" does not. */
    return strncmp(path, g_under, g_underLength) == 0 &&
           (path[g_underLength] == '/' || path[g_underLength] == '\0');
}

/* write receives only a descriptor, so the path comes from the /proc/self/fd link that names the
   open file. */
static int BelowFd(int fd)
{
    if (!g_under)
        return 0;
    char link[64];
    char target[PATH_MAX];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    /* readlink does not terminate its text, which is why one byte is held back for the NUL set
       below. A failed read or an empty result counts as not below. */
    const ssize_t length = readlink(link, target, sizeof(target) - 1);
    if (length <= 0)
        return 0;
    target[length] = '\0';
    return Below(target);
}

/* 0: go on; -1: fail with g_error; 2: kill after the call. */
static int Decide(int op, int below)
{
    /* Calls outside the folder, and calls made while g_inside is set on this thread, are neither
       counted nor faulted. */
    if (!below || g_inside)
        return 0;
    /* Every kind is counted before the kind check, so the tallies stay complete. The count is
       1-based: with OP mkdir and AT 3, the third mkdir below the folder gets the fault, and later
       ones go through again. */
    long number = __atomic_add_fetch(&g_counts[op], 1, __ATOMIC_SEQ_CST);
    if (op != g_op || number != g_at)
        return 0;
    /* In "kill" mode the process dies here, before the real call, so the file system is left
       exactly as it was before that call. */
    if (g_kill == 1)
        raise(SIGKILL);
    if (g_kill == 2)
        return 2;
    return -1;
}

/* Finds the next definition of name after this library, normally the C library's, and types the
   pointer like the wrapper itself through __typeof__. */
#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static int Finish(int decision, int result)
{
    /* For decision 2 the real call has already taken effect. The process dies before the caller
       can see the result. */
    if (decision == 2)
        raise(SIGKILL);
    return result;
}

int rename(const char* from, const char* to)
{
    /* A rename counts once when either end lies below the folder, including when both ends do. */
    const int decision = Decide(OP_RENAME, Below(from) || Below(to));
    if (decision < 0) {
        errno = g_error;
        return -1;
    }
    return Finish(decision, NEXT(rename)(from, to));
}

int renameat(int fromFd, const char* from, int toFd, const char* to)
{
    /* renameat and renameat2 count under the same OP_RENAME tally as rename, so TESSALY_FAULT_AT
       numbers all three together. */
    const int decision = Decide(OP_RENAME, Below(from) || Below(to));
    if (decision < 0) {
        errno = g_error;
        return -1;
    }
    return Finish(decision, NEXT(renameat)(fromFd, from, toFd, to));
}

int renameat2(int fromFd, const char* from, int toFd, const char* to, unsigned int flags)
{
    const int decision = Decide(OP_RENAME, Below(from) || Below(to));
    if (decision < 0) {
        errno = g_error;
        return -1;
    }
    return Finish(decision, NEXT(renameat2)(fromFd, from, toFd, to, flags));
}

int mkdir(const char* path, mode_t mode)
{
    const int decision = Decide(OP_MKDIR, Below(path));
    if (decision < 0) {
        errno = g_error;
        return -1;
    }
    return Finish(decision, NEXT(mkdir)(path, mode));
}

int unlink(const char* path)
{
    const int decision = Decide(OP_UNLINK, Below(path));
    if (decision < 0) {
        errno = g_error;
        return -1;
    }
    return Finish(decision, NEXT(unlink)(path));
}

int rmdir(const char* path)
{
    const int decision = Decide(OP_RMDIR, Below(path));
    if (decision < 0) {
        errno = g_error;
        return -1;
    }
    return Finish(decision, NEXT(rmdir)(path));
}

static int OpenWith(const char* name, int dirFd, const char* path, int flags, mode_t mode)
{
    /* Only opens that carry O_CREAT count as create. Opens without it pass through uncounted and
       unfaulted. */
    const int decision = (flags & O_CREAT) ? Decide(OP_CREATE, Below(path)) : 0;
    if (decision < 0) {
        errno = g_error;
        return -1;
    }
    int result;
    /* Dispatches by name: open and open64 take no directory descriptor, while any other name
       (openat here) gets dirFd first. mode is always passed along. */
    if (dirFd == AT_FDCWD && strcmp(name, "open") == 0)
        result = ((int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open"))(path, flags, mode);
    else if (strcmp(name, "open64") == 0)
        result = ((int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64"))(path, flags, mode);
    else
        result = ((int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, name))(dirFd, path, flags, mode);
    return Finish(decision, result);
}

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    /* The caller passes a mode only with O_CREAT or O_TMPFILE, so va_arg reads it only then.
       Otherwise 0 is passed on. */
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return OpenWith("open", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return OpenWith("open64", AT_FDCWD, path, flags, mode);
}

int openat(int dirFd, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return OpenWith("openat", dirFd, path, flags, mode);
}

ssize_t write(int fd, const void* buffer, size_t size)
{
    int decision = 0;
    /* No /proc lookup happens when no folder is set. g_inside is raised around BelowFd so that
       calls made meanwhile on this thread are neither counted nor faulted. */
    if (!g_inside && g_under) {
        g_inside = 1;
        const int below = BelowFd(fd);
        g_inside = 0;
        decision = Decide(OP_WRITE, below);
    }
    if (decision < 0) {
        errno = g_error;
        return -1;
    }
    return Finish(decision, NEXT(write)(fd, buffer, size));
}
