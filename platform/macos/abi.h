// ABI facts the bridge relies on, asserted where the compiler can see them:
// a wrong declaration here would not fail the build, only the host.
#pragma once

#include <stddef.h>
#include <sys/mount.h>

#include <type_traits>

#include "platform/macos/frameworks.h"

// BOOL is one byte: signed char on x86-64 (type encoding "c"), bool on arm64
// ("B"). A method declared with the other type has another encoding and
// another return register convention for the caller.
#if defined(__x86_64__)
static_assert(std::is_same_v<BOOL, signed char>, "BOOL is signed char on x86-64");
#elif defined(__arm64__) || defined(__aarch64__)
static_assert(std::is_same_v<BOOL, bool>, "BOOL is bool on arm64");
#endif
static_assert(sizeof(NSInteger) == 8 && sizeof(NSUInteger) == 8, "NSInteger is 8 bytes");

// statfs with 64-bit inodes (bound as statfs$INODE64 on x86-64).
static_assert(sizeof(struct statfs) == 2168, "struct statfs is the 64-bit-inode form");
static_assert(offsetof(struct statfs, f_flags) == 64);
static_assert(offsetof(struct statfs, f_fstypename) == 72 && sizeof(((struct statfs*)0)->f_fstypename) == 16);
static_assert(offsetof(struct statfs, f_mntonname) == 88 && sizeof(((struct statfs*)0)->f_mntonname) == 1024);
static_assert(offsetof(struct statfs, f_mntfromname) == 1112 && sizeof(((struct statfs*)0)->f_mntfromname) == 1024);
static_assert(MNT_ROOTFS == 0x4000);
