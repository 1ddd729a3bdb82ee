/* The Objective-C runtime's basic types (objc.h of the runtime's
 * documentation). BOOL is signed char on x86-64 (type encoding "c") and
 * bool on arm64 ("B"). */
#ifndef OV_OBJC_OBJC_H
#define OV_OBJC_OBJC_H

#ifdef __OBJC__
typedef struct objc_class* Class;
typedef struct objc_object* id;
typedef struct objc_selector* SEL;
#endif
typedef id (*IMP)(id, SEL, ...);

#if defined(__arm64__) || defined(__aarch64__)
typedef bool BOOL;
#else
typedef signed char BOOL;
#endif
#define YES ((BOOL)1)
#define NO ((BOOL)0)

#ifndef nil
#ifdef __cplusplus
#define nil nullptr
#else
#define nil ((void*)0)
#endif
#endif
#ifndef Nil
#define Nil nil
#endif

#ifdef __cplusplus
extern "C" {
#endif
SEL sel_registerName(const char* name);
const char* sel_getName(SEL selector);
const char* class_getName(Class cls);
#ifdef __cplusplus
}
#endif
#endif
