#include "host/reference/system/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

namespace kalvenor::host {

const char kModuleOptionHelp[] =
    "driver module to load (default Kalvenor.so beside this program, else ../lib/kalvenor/Kalvenor.so)";

std::string DefaultModulePath() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return std::string();
  std::string path(buffer, static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  const std::string folder = path.substr(0, slash + 1);
  const std::string beside = folder + "Kalvenor.so";
#ifdef KALVENOR_INSTALLED_MODULE_DIR
  const std::string installed =
      std::filesystem::path(folder + KALVENOR_INSTALLED_MODULE_DIR "/Kalvenor.so").lexically_normal().string();
  if (::access(beside.c_str(), F_OK) != 0 && ::access(installed.c_str(), F_OK) == 0) return installed;
#endif
  return beside;
}

Module::~Module() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

bool Module::Load(const std::string& path, std::string* error) {
  // dlopen searches the library path for a bare name; the module is always
  // taken from the path as given. The module stays mapped until the process
  // ends: the driver keeps its process-wide helpers for the life of the
  // process, and unmapping them at exit would only hide them from leak
  // checkers.
  const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
  handle_ = ::dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle_ == nullptr) {
    const char* reason = ::dlerror();
    *error = "cannot load the module " + path + ": " + (reason != nullptr ? reason : "unknown error");
    return false;
  }
  ::dlerror();
  void* symbol = ::dlsym(handle_, "Run");
  if (symbol == nullptr) {
    *error = "the module " + path + " has no Run export";
    return false;
  }
  run_ = reinterpret_cast<KalvenorRunFn>(symbol);
  return true;
}

}  // namespace kalvenor::host
