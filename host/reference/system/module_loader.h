// Finding and loading the driver module at run time.
#ifndef KALVENOR_HOST_MODULE_LOADER_H_
#define KALVENOR_HOST_MODULE_LOADER_H_

#include <string>

#include "kalvenor.h"

namespace kalvenor::host {

// On POSIX: Kalvenor.so in the folder of the running executable
// (/proc/self/exe); when it is not there but in the installed module folder
// (../lib/kalvenor from the program's folder), that one. On Windows:
// Kalvenor.dll in the folder of the running program (GetModuleFileName). An
// empty text when the program's folder cannot be found.
std::string DefaultModulePath();

// The help text of --module, which names the default of this system.
extern const char kModuleOptionHelp[];

class Module {
 public:
  Module() = default;
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // dlopen and dlsym("Run") (LoadLibraryEx and GetProcAddress on Windows).
  // False with a message on failure.
  bool Load(const std::string& path, std::string* error);
  KalvenorRunFn run() const { return run_; }

 private:
  void* handle_ = nullptr;
  KalvenorRunFn run_ = nullptr;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_MODULE_LOADER_H_
