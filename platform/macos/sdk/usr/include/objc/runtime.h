/* The Objective-C runtime's class queries. */
#ifndef OV_OBJC_RUNTIME_H
#define OV_OBJC_RUNTIME_H
#include <objc/objc.h>
#ifdef __cplusplus
extern "C" {
#endif
/* The class object as an id, as the runtime's reference gives it. */
id objc_getClass(const char* name);
Class class_getSuperclass(Class cls);
#ifdef __cplusplus
}
#endif
#endif
