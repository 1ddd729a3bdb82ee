/* objc_msgSend is declared without a prototype of its own: each call site
 * casts it to the exact type of the method, and the return type picks the
 * form (objc_msgSend_stret for structures returned in memory on x86-64,
 * objc_msgSend_fpret for long double on x86-64). */
#ifndef OV_OBJC_MESSAGE_H
#define OV_OBJC_MESSAGE_H
#include <objc/objc.h>
#ifdef __cplusplus
extern "C" {
#endif
void objc_msgSend(void);
#if defined(__x86_64__)
void objc_msgSend_stret(void);
void objc_msgSend_fpret(void);
#endif
#ifdef __cplusplus
}
#endif
#endif
