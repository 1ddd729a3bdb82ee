/* Wide characters: only the types and the few functions the standard
 * library's headers name. */
#ifndef OV_WCHAR_H
#define OV_WCHAR_H
#include <sys/_ovtypes.h>

#ifndef WEOF
#define WEOF ((wint_t)-1)
#endif
#define WCHAR_MAX __WCHAR_MAX__
#define WCHAR_MIN (-WCHAR_MAX - 1)

#ifdef __cplusplus
extern "C" {
#endif
size_t wcslen(const wchar_t* s);
int wmemcmp(const wchar_t* a, const wchar_t* b, size_t n);
wchar_t* wmemcpy(wchar_t* d, const wchar_t* s, size_t n);
wchar_t* wmemmove(wchar_t* d, const wchar_t* s, size_t n);
wchar_t* wmemset(wchar_t* d, wchar_t c, size_t n);
wchar_t* wmemchr(const wchar_t* s, wchar_t c, size_t n);
wchar_t* wcschr(const wchar_t* s, wchar_t c);
wchar_t* wcspbrk(const wchar_t* s, const wchar_t* set);
wchar_t* wcsrchr(const wchar_t* s, wchar_t c);
wchar_t* wcsstr(const wchar_t* s, const wchar_t* needle);
#ifdef __cplusplus
}
#endif
#endif
