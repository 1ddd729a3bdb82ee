/* Built with the tsan preset's flags. A runtime that cannot read its options
 * (or the suppressions file they name) stops the process before main. */
#include <stdio.h>
#include <stdlib.h>

#if defined(__SANITIZE_THREAD__)
#define THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define THREAD_SANITIZER 1
#endif
#endif

int main(void) {
#ifndef THREAD_SANITIZER
  puts("not built with ThreadSanitizer");
  return 1;
#else
  const char* options = getenv("TSAN_OPTIONS");
  printf("TSAN_OPTIONS=%s\n", options ? options : "(unset)");
  return options ? 0 : 1;
#endif
}
