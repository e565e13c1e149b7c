// Preloaded before libpam_wrapper.so in the tests that script the owner check. pam_wrapper
// (1.1.4, Debian 12) makes its working folder as /tmp/pam.<one letter> whatever the
// environment says, so programs started side by side (or a run's leftovers) meet each other's
// folder: one finds "File exists", another has its service file removed by the first one's
// exit. This library moves every path under /tmp/pam.<letter> into the folder named by
// PAM_WRAPPER_RUNTIME_DIR (read once, before pam_wrapper overwrites it with its own choice),
// so each program's folder lies inside its own test's scratch and goes with it. The name
// pam_wrapper then sets PAM_WRAPPER_RUNTIME_DIR to is moved too: a program it starts (an
// ask-pass helper) inherits the preload and makes its own folder inside its parent's.
// Without PAM_WRAPPER_RUNTIME_DIR every path is left as it is.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char kPamScratchShared[] = "/tmp/pam.";  // pam_wrapper's fixed prefix
static char pamScratchRoot[PATH_MAX];
static pthread_once_t pamScratchOnce = PTHREAD_ONCE_INIT;

static void pamScratchReadRoot(void) {
  const char* dir = getenv("PAM_WRAPPER_RUNTIME_DIR");
  if (dir && dir[0] == '/' && strlen(dir) + 16 < sizeof pamScratchRoot) strcpy(pamScratchRoot, dir);
}

// The path to use for `path`: `buffer` holding it moved into the root, or `path` itself.
static const char* pamScratchPath(const char* path, char* buffer, size_t size) {
  pthread_once(&pamScratchOnce, pamScratchReadRoot);
  const size_t prefix = sizeof kPamScratchShared - 1;
  if (!path || !pamScratchRoot[0] || strncmp(path, kPamScratchShared, prefix) != 0) return path;
  // Only /tmp/pam.X and what lies below it: one letter, then the end or a slash.
  if (path[prefix] == '\0' || (path[prefix + 1] != '\0' && path[prefix + 1] != '/')) return path;
  const int n = snprintf(buffer, size, "%s/%s", pamScratchRoot, path + 5);
  return n > 0 && (size_t)n < size ? buffer : path;
}

#define PAM_SCRATCH_REAL(type, name, args) \
  static type(*real) args = NULL;          \
  if (!real) real = (type(*) args)dlsym(RTLD_NEXT, name)

#define PAM_SCRATCH_MOVED(path) \
  char movedBuffer[PATH_MAX];   \
  const char* moved = pamScratchPath(path, movedBuffer, sizeof movedBuffer)

static mode_t pamScratchMode(int flags, va_list list) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(list, int) : 0;
}

int open(const char* path, int flags, ...) {
  va_list list;
  va_start(list, flags);
  const mode_t mode = pamScratchMode(flags, list);
  va_end(list);
  PAM_SCRATCH_REAL(int, "open", (const char*, int, ...));
  PAM_SCRATCH_MOVED(path);
  return real(moved, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list list;
  va_start(list, flags);
  const mode_t mode = pamScratchMode(flags, list);
  va_end(list);
  PAM_SCRATCH_REAL(int, "open64", (const char*, int, ...));
  PAM_SCRATCH_MOVED(path);
  return real(moved, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list list;
  va_start(list, flags);
  const mode_t mode = pamScratchMode(flags, list);
  va_end(list);
  PAM_SCRATCH_REAL(int, "openat", (int, const char*, int, ...));
  PAM_SCRATCH_MOVED(path);
  return real(dir, moved, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list list;
  va_start(list, flags);
  const mode_t mode = pamScratchMode(flags, list);
  va_end(list);
  PAM_SCRATCH_REAL(int, "openat64", (int, const char*, int, ...));
  PAM_SCRATCH_MOVED(path);
  return real(dir, moved, flags, mode);
}

FILE* fopen(const char* path, const char* how) {
  PAM_SCRATCH_REAL(FILE*, "fopen", (const char*, const char*));
  PAM_SCRATCH_MOVED(path);
  return real(moved, how);
}

FILE* fopen64(const char* path, const char* how) {
  PAM_SCRATCH_REAL(FILE*, "fopen64", (const char*, const char*));
  PAM_SCRATCH_MOVED(path);
  return real(moved, how);
}

int stat(const char* path, struct stat* out) {
  PAM_SCRATCH_REAL(int, "stat", (const char*, struct stat*));
  PAM_SCRATCH_MOVED(path);
  return real(moved, out);
}

int lstat(const char* path, struct stat* out) {
  PAM_SCRATCH_REAL(int, "lstat", (const char*, struct stat*));
  PAM_SCRATCH_MOVED(path);
  return real(moved, out);
}

int stat64(const char* path, struct stat64* out) {
  PAM_SCRATCH_REAL(int, "stat64", (const char*, struct stat64*));
  PAM_SCRATCH_MOVED(path);
  return real(moved, out);
}

int lstat64(const char* path, struct stat64* out) {
  PAM_SCRATCH_REAL(int, "lstat64", (const char*, struct stat64*));
  PAM_SCRATCH_MOVED(path);
  return real(moved, out);
}

int fstatat(int dir, const char* path, struct stat* out, int flags) {
  PAM_SCRATCH_REAL(int, "fstatat", (int, const char*, struct stat*, int));
  PAM_SCRATCH_MOVED(path);
  return real(dir, moved, out, flags);
}

int fstatat64(int dir, const char* path, struct stat64* out, int flags) {
  PAM_SCRATCH_REAL(int, "fstatat64", (int, const char*, struct stat64*, int));
  PAM_SCRATCH_MOVED(path);
  return real(dir, moved, out, flags);
}

int access(const char* path, int how) {
  PAM_SCRATCH_REAL(int, "access", (const char*, int));
  PAM_SCRATCH_MOVED(path);
  return real(moved, how);
}

int mkdir(const char* path, mode_t mode) {
  PAM_SCRATCH_REAL(int, "mkdir", (const char*, mode_t));
  PAM_SCRATCH_MOVED(path);
  return real(moved, mode);
}

int rmdir(const char* path) {
  PAM_SCRATCH_REAL(int, "rmdir", (const char*));
  PAM_SCRATCH_MOVED(path);
  return real(moved);
}

int unlink(const char* path) {
  PAM_SCRATCH_REAL(int, "unlink", (const char*));
  PAM_SCRATCH_MOVED(path);
  return real(moved);
}

int unlinkat(int dir, const char* path, int flags) {
  PAM_SCRATCH_REAL(int, "unlinkat", (int, const char*, int));
  PAM_SCRATCH_MOVED(path);
  return real(dir, moved, flags);
}

DIR* opendir(const char* path) {
  PAM_SCRATCH_REAL(DIR*, "opendir", (const char*));
  PAM_SCRATCH_MOVED(path);
  return real(moved);
}

int nftw(const char* path, __nftw_func_t visit, int descriptors, int flags) {
  PAM_SCRATCH_REAL(int, "nftw", (const char*, __nftw_func_t, int, int));
  PAM_SCRATCH_MOVED(path);
  return real(moved, visit, descriptors, flags);
}

int setenv(const char* name, const char* value, int overwrite) {
  PAM_SCRATCH_REAL(int, "setenv", (const char*, const char*, int));
  if (name && strcmp(name, "PAM_WRAPPER_RUNTIME_DIR") == 0) {
    PAM_SCRATCH_MOVED(value);
    return real(name, moved, overwrite);
  }
  return real(name, value, overwrite);
}
