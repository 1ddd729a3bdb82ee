/* Standard I/O: FILE stays opaque; the standard streams are Darwin's
 * __stdinp, __stdoutp and __stderrp. */
#ifndef OV_STDIO_H
#define OV_STDIO_H
#include <sys/_ovtypes.h>

typedef struct __sFILE FILE;
typedef long long fpos_t;

#define EOF (-1)
#define BUFSIZ 1024
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2

#ifdef __cplusplus
extern "C" {
#endif
extern FILE* __stdinp;
extern FILE* __stdoutp;
extern FILE* __stderrp;
#define stdin __stdinp
#define stdout __stdoutp
#define stderr __stderrp

int printf(const char* format, ...) __attribute__((__format__(__printf__, 1, 2)));
int fprintf(FILE* stream, const char* format, ...) __attribute__((__format__(__printf__, 2, 3)));
int snprintf(char* buffer, size_t size, const char* format, ...) __attribute__((__format__(__printf__, 3, 4)));
int sprintf(char* buffer, const char* format, ...) __attribute__((__format__(__printf__, 2, 3)));
int vsnprintf(char* buffer, size_t size, const char* format, va_list args)
    __attribute__((__format__(__printf__, 3, 0)));
int vfprintf(FILE* stream, const char* format, va_list args) __attribute__((__format__(__printf__, 2, 0)));
int vprintf(const char* format, va_list args) __attribute__((__format__(__printf__, 1, 0)));
int puts(const char* s);
int fputs(const char* s, FILE* stream);
int fputc(int c, FILE* stream);
int putc(int c, FILE* stream);
int putchar(int c);
int fgetc(FILE* stream);
int getc(FILE* stream);
int getchar(void);
int ungetc(int c, FILE* stream);
char* fgets(char* buffer, int size, FILE* stream);
size_t fread(void* p, size_t size, size_t count, FILE* stream);
size_t fwrite(const void* p, size_t size, size_t count, FILE* stream);
int fflush(FILE* stream);
FILE* fopen(const char* path, const char* mode);
int fclose(FILE* stream);
int fileno(FILE* stream);
int fseek(FILE* stream, long offset, int whence);
long ftell(FILE* stream);
void rewind(FILE* stream);
int feof(FILE* stream);
int ferror(FILE* stream);
void clearerr(FILE* stream);
int fgetpos(FILE* stream, fpos_t* position);
int fsetpos(FILE* stream, const fpos_t* position);
int remove(const char* path);
int rename(const char* from, const char* to);
void perror(const char* s);
int setvbuf(FILE* stream, char* buffer, int mode, size_t size);
void setbuf(FILE* stream, char* buffer);
int sscanf(const char* s, const char* format, ...);
int fscanf(FILE* stream, const char* format, ...);
int scanf(const char* format, ...);
FILE* tmpfile(void);
char* tmpnam(char* s);
#ifdef __cplusplus
}
#endif
#endif
