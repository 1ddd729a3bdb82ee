#ifndef OV_UNISTD_H
#define OV_UNISTD_H
#include <sys/_ovtypes.h>
#define STDIN_FILENO 0
#define STDOUT_FILENO 1
#define STDERR_FILENO 2
#ifdef __cplusplus
extern "C" {
#endif
int close(int fd);
ssize_t read(int fd, void* buffer, size_t count);
ssize_t write(int fd, const void* buffer, size_t count);
int pipe(int fds[2]);
pid_t getpid(void);
void _exit(int status) __attribute__((__noreturn__));
#ifdef __cplusplus
}
#endif
#endif
