/* fcntl(2). macOS has no pipe2 and no O_CLOEXEC for pipes: descriptors are
 * marked close-on-exec with F_SETFD after they are made. */
#ifndef OV_FCNTL_H
#define OV_FCNTL_H
#define F_GETFD 1
#define F_SETFD 2
#define FD_CLOEXEC 1
#ifdef __cplusplus
extern "C" {
#endif
int fcntl(int fd, int command, ...);
#ifdef __cplusplus
}
#endif
#endif
