/* The process's environment for code in a dylib, which cannot link against
 * the `environ` of the main executable. */
#ifndef OV_CRT_EXTERNS_H
#define OV_CRT_EXTERNS_H
#ifdef __cplusplus
extern "C" {
#endif
char*** _NSGetEnviron(void);
#ifdef __cplusplus
}
#endif
#endif
