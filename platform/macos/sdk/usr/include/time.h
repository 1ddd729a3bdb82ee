#ifndef OV_TIME_H
#define OV_TIME_H
#include <sys/_ovtypes.h>

struct tm {
  int tm_sec;
  int tm_min;
  int tm_hour;
  int tm_mday;
  int tm_mon;
  int tm_year;
  int tm_wday;
  int tm_yday;
  int tm_isdst;
  long tm_gmtoff;
  char* tm_zone;
};

#define CLOCKS_PER_SEC 1000000

#ifdef __cplusplus
extern "C" {
#endif
time_t time(time_t* t);
clock_t clock(void);
double difftime(time_t a, time_t b);
int nanosleep(const struct timespec* request, struct timespec* remain);
#ifdef __cplusplus
}
#endif
#endif
