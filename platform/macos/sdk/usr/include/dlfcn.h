/* dlopen(3) and dlsym(3). RTLD_DEFAULT is the handle value -2: search every
 * image loaded in the default order. */
#ifndef OV_DLFCN_H
#define OV_DLFCN_H
#define RTLD_LAZY 0x1
#define RTLD_NOW 0x2
#define RTLD_LOCAL 0x4
#define RTLD_GLOBAL 0x8
#define RTLD_NEXT ((void*)-1)
#define RTLD_DEFAULT ((void*)-2)
#ifdef __cplusplus
extern "C" {
#endif
void* dlopen(const char* path, int mode);
void* dlsym(void* handle, const char* symbol);
int dlclose(void* handle);
char* dlerror(void);
#ifdef __cplusplus
}
#endif
#endif
