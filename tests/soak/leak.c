/* A deliberate leak for proving the soak test: preloaded into the program, it wraps
 * glXSwapBuffers and keeps ORNILO_LEAK_BYTES more bytes of heap at every frame, reachable
 * from a chained list so that nothing can drop them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

struct kept {
  struct kept* next;
};

static struct kept* chain;

void glXSwapBuffers(void* display, unsigned long drawable) {
  static void (*swap)(void*, unsigned long);
  static size_t bytes;
  if (!swap) {
    swap = (void (*)(void*, unsigned long))dlsym(RTLD_NEXT, "glXSwapBuffers");
    const char* text = getenv("ORNILO_LEAK_BYTES");
    bytes = text ? strtoul(text, NULL, 10) : 0;
  }
  if (bytes >= sizeof(struct kept)) {
    struct kept* block = malloc(bytes);
    if (block) {
      memset(block, 1, bytes); /* touched, so it is resident */
      block->next = chain;
      chain = block;
    }
  }
  swap(display, drawable);
}
