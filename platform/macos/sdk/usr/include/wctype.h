#ifndef OV_WCTYPE_H
#define OV_WCTYPE_H
#include <sys/_ovtypes.h>
typedef unsigned long wctype_t;
typedef int wctrans_t;
#ifdef __cplusplus
extern "C" {
#endif
int iswalnum(wint_t c);
int iswalpha(wint_t c);
int iswblank(wint_t c);
int iswcntrl(wint_t c);
int iswdigit(wint_t c);
int iswgraph(wint_t c);
int iswlower(wint_t c);
int iswprint(wint_t c);
int iswpunct(wint_t c);
int iswspace(wint_t c);
int iswupper(wint_t c);
int iswxdigit(wint_t c);
wint_t towlower(wint_t c);
wint_t towupper(wint_t c);
#ifdef __cplusplus
}
#endif
#endif
