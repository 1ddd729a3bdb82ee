/* posix_spawn(2). On macOS the attribute and file-action objects are
 * pointers the init functions allocate, and a failed exec is reported as
 * posix_spawn's own result. POSIX_SPAWN_CLOEXEC_DEFAULT (an Apple extension,
 * posix_spawnattr_setflags(3)): only the descriptors the file actions name
 * (a dup2's target, or one marked by addinherit_np) are open in the
 * program. */
#ifndef OV_SPAWN_H
#define OV_SPAWN_H
#include <sys/_ovtypes.h>
typedef void* posix_spawnattr_t;
typedef void* posix_spawn_file_actions_t;
#define POSIX_SPAWN_CLOEXEC_DEFAULT 0x4000
#ifdef __cplusplus
extern "C" {
#endif
int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* fileActions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
int posix_spawn_file_actions_init(posix_spawn_file_actions_t* fileActions);
int posix_spawn_file_actions_destroy(posix_spawn_file_actions_t* fileActions);
int posix_spawn_file_actions_adddup2(posix_spawn_file_actions_t* fileActions, int fd, int newFd);
int posix_spawn_file_actions_addinherit_np(posix_spawn_file_actions_t* fileActions, int fd);
int posix_spawnattr_init(posix_spawnattr_t* attributes);
int posix_spawnattr_destroy(posix_spawnattr_t* attributes);
int posix_spawnattr_setflags(posix_spawnattr_t* attributes, short flags);
#ifdef __cplusplus
}
#endif
#endif
