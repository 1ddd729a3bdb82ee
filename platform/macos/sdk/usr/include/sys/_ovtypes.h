/* Darwin's basic C types for LP64 (x86-64 and arm64), as the system's
 * manual pages and the C and POSIX standards give them. Our own
 * declarations, enough for the standard library's headers and the bridge. */
#ifndef OV_SYS_OVTYPES_H
#define OV_SYS_OVTYPES_H

typedef __SIZE_TYPE__ size_t;
typedef long ssize_t;
typedef __PTRDIFF_TYPE__ ptrdiff_t;
typedef long long off_t;
typedef int pid_t;
typedef unsigned int uid_t;
typedef unsigned int gid_t;
typedef unsigned short mode_t;
typedef int dev_t;
typedef unsigned long long ino_t;
typedef unsigned short nlink_t;
typedef long time_t;
typedef unsigned long clock_t;
typedef int suseconds_t;
typedef unsigned int useconds_t;
typedef long long blkcnt_t;
typedef int blksize_t;
typedef unsigned int fsblkcnt_t;
typedef unsigned int fsfilcnt_t;
typedef unsigned int id_t;
typedef unsigned long long u_int64_t;
typedef unsigned int u_int32_t;
typedef unsigned short u_int16_t;
typedef unsigned char u_int8_t;

typedef __builtin_va_list va_list;

#ifndef __cplusplus
typedef __WCHAR_TYPE__ wchar_t;
#endif
typedef __WINT_TYPE__ wint_t;

/* mbstate_t is 128 bytes on Darwin. */
typedef union {
  char __mbstate8[128];
  long long _mbstateL;
} mbstate_t;

typedef struct _xlocale* locale_t;

struct timespec {
  time_t tv_sec;
  long tv_nsec;
};

#ifndef NULL
#ifdef __cplusplus
#define NULL __null
#else
#define NULL ((void*)0)
#endif
#endif

#endif
