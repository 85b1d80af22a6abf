/* Loads the module under test and finds its export, with the system's own
 * loader: LoadLibrary and GetProcAddress on Windows, dlopen and dlsym
 * elsewhere. */
#ifndef KALVENOR_TESTS_RAW_HOST_MODULE_LOADER_H_
#define KALVENOR_TESTS_RAW_HOST_MODULE_LOADER_H_

#include <stddef.h>

typedef struct Module {
  void* handle;
} Module;

/* Returns 0, or -1 with the loader's message in error. On Windows the
 * libraries the module imports are searched in the module's own folder
 * first, where a host keeps libcurl.dll beside Kalvenor.dll. */
int ModuleLoad(const char* path, Module* module, char* error, size_t error_size);

/* The address of an exported function, or NULL. */
void (*ModuleFunction(const Module* module, const char* name))(void);

/* Returns 0 when the module was unloaded. */
int ModuleUnload(Module* module);

#endif /* KALVENOR_TESTS_RAW_HOST_MODULE_LOADER_H_ */
