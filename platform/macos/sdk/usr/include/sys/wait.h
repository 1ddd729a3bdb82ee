/* wait(2) and waitpid(2) with the BSD status encoding: the low 7 bits hold
 * the terminating signal (0 for a normal exit, 0177 for a stopped child),
 * the next byte the exit code. */
#ifndef OV_SYS_WAIT_H
#define OV_SYS_WAIT_H
#include <sys/_ovtypes.h>
#define _OV_WSTATUS(x) ((x)&0177)
#define WIFEXITED(x) (_OV_WSTATUS(x) == 0)
#define WEXITSTATUS(x) (((x) >> 8) & 0xff)
#define WIFSIGNALED(x) (_OV_WSTATUS(x) != 0177 && _OV_WSTATUS(x) != 0)
#define WTERMSIG(x) (_OV_WSTATUS(x))
#define WIFSTOPPED(x) (_OV_WSTATUS(x) == 0177)
#define WNOHANG 0x1
#ifdef __cplusplus
extern "C" {
#endif
pid_t wait(int* status);
pid_t waitpid(pid_t pid, int* status, int options);
#ifdef __cplusplus
}
#endif
#endif
