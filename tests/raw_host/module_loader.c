/*
 * Wraps the system loader behind one handle, with a Windows branch and a dlfcn branch in each
 * function. ModuleLoad stores the handle in which ModuleFunction looks names up and which
 * ModuleUnload gives back, so the calls must come in that order.
 */
#include "module_loader.h"

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

int ModuleLoad(const char* path, Module* module, char* error, size_t error_size) {
#if defined(_WIN32)
  /* LOAD_WITH_ALTERED_SEARCH_PATH wants a full path with backslashes. */
  char windows_path[MAX_PATH];
  size_t i;
  /* A path of exactly MAX_PATH characters is refused too, since the NUL needs a place;
     module->handle is then left unwritten. */
  if (strlen(path) >= sizeof windows_path) {
    snprintf(error, error_size, "path too long: %s", path);
    return -1;
  }
  for (i = 0; path[i] != '\0'; ++i) windows_path[i] = path[i] == '/' ? '\\' : path[i];
  windows_path[i] = '\0';
  module->handle = (void*)LoadLibraryExA(windows_path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module->handle == NULL) {
    snprintf(error, error_size, "LoadLibraryEx(%s) failed with error %lu", windows_path,
             (unsigned long)GetLastError());
    return -1;
  }
#else
  module->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module->handle == NULL) {
    snprintf(error, error_size, "dlopen(%s) failed: %s", path, dlerror());
    return -1;
  }
#endif
  return 0;
}

void (*ModuleFunction(const Module* module, const char* name))(void) {
  void (*function)(void) = NULL;
#if defined(_WIN32)
  FARPROC address = GetProcAddress((HMODULE)module->handle, name);
  memcpy(&function, &address, sizeof function);
#else
  void* address = dlsym(module->handle, name);
  /* ISO C defines no conversion from an object pointer to a function pointer, so the bytes are
     copied. */
  memcpy(&function, &address, sizeof function);
#endif
  return function;
}

int ModuleUnload(Module* module) {
  int status;
#if defined(_WIN32)
  status = FreeLibrary((HMODULE)module->handle) ? 0 : -1;
#else
  status = dlclose(module->handle) == 0 ? 0 : -1;
#endif
  /* The handle is dropped even when unloading failed, so the call cannot be repeated. */
  module->handle = NULL;
  return status;
}
