/* A fault-injection library for the end-to-end tests, loaded into the real program with
 * LD_PRELOAD. It stands in front of the C library's calls that a disk or a full temporary
 * folder can make fail, and makes them fail where the environment says:
 *
 *   ZELVORA_FAULT_FREAD=error|short   every fread that asks for exactly
 *   ZELVORA_FAULT_FREAD_BYTES=N       N bytes fails: "error" returns nothing and sets the
 *                                     stream's error flag, "short" returns half of what it
 *                                     read (as a read cut short by a truncated file does)
 *   ZELVORA_FAULT_SCRATCH_AFTER=N     the first N scratch files are created, every later one
 *                                     fails with ENOSPC (tmpfile, O_TMPFILE opens, mkstemp)
 *   ZELVORA_FAULT_NO_O_TMPFILE=1      opens with O_TMPFILE fail with EOPNOTSUPP, as on a file
 *                                     system that has no unnamed files
 *   ZELVORA_FAULT_LINKAT_INTO=TEXT    every linkat whose new name holds TEXT fails with ENOENT,
 *                                     as when its folder was removed during the run
 *   ZELVORA_FAULT_REPLACE=NAME        at the second open of NAME, the file OTHER is first
 *   ZELVORA_FAULT_REPLACE_WITH=OTHER  renamed over it: a file replaced under its name between
 *                                     two readings of it
 *   ZELVORA_COUNT_THREADS=FILE        counts the threads the program starts (pthread_create)
 *                                     and writes the count to FILE as it exits
 *
 * Without these variables every call goes straight to the C library. Built without the
 * sanitizers: under AddressSanitizer the runtime must still come first, which the tests
 * arrange (see permutation_faults_test.cpp). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <pthread.h>
#include <sys/types.h>

/* The next definition of a symbol: the C library's, or the sanitizer runtime's in front of it. */
static void* nextSymbol(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == NULL) {
        fprintf(stderr, "fault_shim: no next %s\n", name);
        abort();
    }
    return symbol;
}

static long environmentNumber(const char* name, long unset) {
    const char* text = getenv(name);
    return text == NULL || *text == '\0' ? unset : strtol(text, NULL, 10);
}

/* --- fread --- */

typedef size_t (*FreadFn)(void*, size_t, size_t, FILE*);

size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
    static FreadFn real = NULL;
    if (real == NULL) *(void**)(&real) = nextSymbol("fread");
    const char* mode = getenv("ZELVORA_FAULT_FREAD");
    long bytes = environmentNumber("ZELVORA_FAULT_FREAD_BYTES", -1);
    if (mode == NULL || bytes < 0 || size * count != (size_t)bytes) return real(buffer, size, count, stream);
    if (strcmp(mode, "short") == 0) return real(buffer, size, count, stream) / 2;
    /* A read error: nothing read, and the stream says so (the flag glibc's ferror reads). */
    stream->_flags |= 0x20; /* _IO_ERR_SEEN */
    errno = EIO;
    return 0;
}

/* --- scratch file creation --- */

/* True when this creation must fail; counts the ones that may go through. */
static int scratchRefused(void) {
    static long created = 0;
    long allowed = environmentNumber("ZELVORA_FAULT_SCRATCH_AFTER", -1);
    if (allowed < 0) return 0;
    if (created < allowed) {
        ++created;
        return 0;
    }
    errno = ENOSPC;
    return 1;
}

typedef FILE* (*TmpfileFn)(void);

FILE* tmpfile(void) {
    static TmpfileFn real = NULL;
    if (real == NULL) *(void**)(&real) = nextSymbol("tmpfile");
    return scratchRefused() ? NULL : real();
}

FILE* tmpfile64(void) { return tmpfile(); }

typedef int (*MkstempFn)(char*);

int mkstemp(char* pattern) {
    static MkstempFn real = NULL;
    if (real == NULL) *(void**)(&real) = nextSymbol("mkstemp");
    return scratchRefused() ? -1 : real(pattern);
}

int mkstemp64(char* pattern) { return mkstemp(pattern); }

typedef int (*OpenFn)(const char*, int, ...);

/* The file replaced under its name at its second open, once. */
static void replaceAtSecondOpen(const char* path) {
    static int opens = 0;
    const char* replaced = getenv("ZELVORA_FAULT_REPLACE");
    const char* with = getenv("ZELVORA_FAULT_REPLACE_WITH");
    if (replaced == NULL || with == NULL || strcmp(path, replaced) != 0) return;
    if (++opens == 2 && rename(with, replaced) != 0) {
        fprintf(stderr, "fault_shim: %s could not be renamed to %s\n", with, replaced);
        abort();
    }
}

static int openWith(const char* name, const char* path, int flags, va_list args) {
    replaceAtSecondOpen(path);
    OpenFn real = NULL;
    *(void**)(&real) = nextSymbol(name);
    mode_t mode = 0;
    int tmpfileOpen = (flags & O_TMPFILE) == O_TMPFILE;
    if ((flags & O_CREAT) != 0 || tmpfileOpen) mode = (mode_t)va_arg(args, int);
    if (tmpfileOpen && environmentNumber("ZELVORA_FAULT_NO_O_TMPFILE", 0) != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (tmpfileOpen && scratchRefused()) return -1;
    return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = openWith("open", path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = openWith("open64", path, flags, args);
    va_end(args);
    return fd;
}

typedef int (*LinkatFn)(int, const char*, int, const char*, int);

int linkat(int oldFolder, const char* oldPath, int newFolder, const char* newPath, int flags) {
    LinkatFn real = NULL;
    *(void**)(&real) = nextSymbol("linkat");
    const char* refused = getenv("ZELVORA_FAULT_LINKAT_INTO");
    if (refused != NULL && refused[0] != '\0' && strstr(newPath, refused) != NULL) {
        errno = ENOENT;
        return -1;
    }
    return real(oldFolder, oldPath, newFolder, newPath, flags);
}

/* --- pthread_create --- */

typedef int (*PthreadCreateFn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static long threadsStarted = 0;

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* argument) {
    static PthreadCreateFn real = NULL;
    if (real == NULL) *(void**)(&real) = nextSymbol("pthread_create");
    __atomic_add_fetch(&threadsStarted, 1, __ATOMIC_RELAXED);
    return real(thread, attr, start, argument);
}

__attribute__((destructor)) static void writeThreadCount(void) {
    const char* path = getenv("ZELVORA_COUNT_THREADS");
    if (path == NULL || *path == '\0') return;
    FILE* file = fopen(path, "w");
    if (file == NULL) return;
    fprintf(file, "%ld\n", __atomic_load_n(&threadsStarted, __ATOMIC_RELAXED));
    fclose(file);
}
