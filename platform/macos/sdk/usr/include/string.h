#ifndef OV_STRING_H
#define OV_STRING_H
#include <sys/_ovtypes.h>
#ifdef __cplusplus
extern "C" {
#endif
void* memcpy(void* d, const void* s, size_t n);
void* memmove(void* d, const void* s, size_t n);
void* memset(void* d, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
void* memchr(const void* s, int c, size_t n);
size_t strlen(const char* s);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t n);
char* strcpy(char* d, const char* s);
char* strncpy(char* d, const char* s, size_t n);
char* strcat(char* d, const char* s);
char* strncat(char* d, const char* s, size_t n);
char* strchr(const char* s, int c);
char* strrchr(const char* s, int c);
char* strstr(const char* s, const char* needle);
char* strpbrk(const char* s, const char* set);
size_t strspn(const char* s, const char* set);
size_t strcspn(const char* s, const char* set);
char* strerror(int err);
int strerror_r(int err, char* buffer, size_t size);
char* strdup(const char* s);
char* strtok(char* s, const char* separators);
int strcoll(const char* a, const char* b);
size_t strxfrm(char* d, const char* s, size_t n);
#ifdef __cplusplus
}
#endif
#endif
