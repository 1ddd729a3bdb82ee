// What only the stand-in and its tests use of statfs(2).
#pragma once

#include <cstdint>

#include "platform/statfs.h"

namespace pf {

// The f_flags bit of a read-only mount (MNT_RDONLY).
constexpr uint32_t kStatFsReadOnly = 0x00000001;

}  // namespace pf
