/* statfs(2) with 64-bit inodes, the only form on arm64 and the default one
 * on x86-64 since macOS 10.6, where the function is bound as
 * "statfs$INODE64". The structure is 2168 bytes. */
#ifndef OV_SYS_MOUNT_H
#define OV_SYS_MOUNT_H
#include <stdint.h>
#include <sys/_ovtypes.h>

#define MFSTYPENAMELEN 16
#define MAXPATHLEN 1024

typedef struct {
  int32_t val[2];
} fsid_t;

struct statfs {
  uint32_t f_bsize;
  int32_t f_iosize;
  uint64_t f_blocks;
  uint64_t f_bfree;
  uint64_t f_bavail;
  uint64_t f_files;
  uint64_t f_ffree;
  fsid_t f_fsid;
  uid_t f_owner;
  uint32_t f_type;
  uint32_t f_flags;
  uint32_t f_fssubtype;
  char f_fstypename[MFSTYPENAMELEN];
  char f_mntonname[MAXPATHLEN];
  char f_mntfromname[MAXPATHLEN];
  uint32_t f_reserved[8];
};

#define MNT_RDONLY 0x00000001
#define MNT_LOCAL 0x00001000
#define MNT_ROOTFS 0x00004000

#ifdef __cplusplus
extern "C" {
#endif
#if defined(__x86_64__)
int statfs(const char* path, struct statfs* buffer) __asm("_statfs$INODE64");
#else
int statfs(const char* path, struct statfs* buffer);
#endif
#ifdef __cplusplus
}
#endif
#endif
