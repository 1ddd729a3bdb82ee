/* posix_spawn(2). On macOS the attribute and file-action objects are
 * pointers the init functions allocate, and a failed exec is reported as
 * posix_spawn's own result. */
#ifndef OV_SPAWN_H
#define OV_SPAWN_H
#include <sys/_ovtypes.h>
typedef void* posix_spawnattr_t;
typedef void* posix_spawn_file_actions_t;
#ifdef __cplusplus
extern "C" {
#endif
int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* fileActions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
int posix_spawn_file_actions_init(posix_spawn_file_actions_t* fileActions);
int posix_spawn_file_actions_destroy(posix_spawn_file_actions_t* fileActions);
int posix_spawn_file_actions_adddup2(posix_spawn_file_actions_t* fileActions, int fd, int newFd);
#ifdef __cplusplus
}
#endif
#endif
