#ifndef OV_SYS_TYPES_H
#define OV_SYS_TYPES_H
#include <stdint.h>
#include <sys/_ovtypes.h>
#endif
