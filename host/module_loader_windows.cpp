// The Windows side of host/module_loader.h: LoadLibraryEx and GetProcAddress.
#include <windows.h>

#include <string>

#include "host/module_loader.h"
#include "host/windows_error.h"

namespace kalvenor::host {

const char kModuleOptionHelp[] = "driver module to load (default Kalvenor.dll beside this program)";

std::string DefaultModulePath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= 32768) return std::string();
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1) + "Kalvenor.dll";
}

Module::~Module() = default;

bool Module::Load(const std::string& path, std::string* error) {
  // With a full path, LOAD_WITH_ALTERED_SEARCH_PATH makes Windows look for
  // the DLLs the module imports (libcurl.dll and what it needs) in the
  // module's own folder first. The module stays loaded until the process
  // ends, as on POSIX.
  char full[MAX_PATH * 4];
  const DWORD length = ::GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  const std::string where = length > 0 && length < sizeof full ? std::string(full, length) : path;
  HMODULE module = ::LoadLibraryExA(where.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    const DWORD code = ::GetLastError();
    std::string reason = WindowsErrorText(code);
    if (code == ERROR_MOD_NOT_FOUND) {
      reason += "; libcurl.dll and the DLLs it needs must lie beside the module";
    }
    *error = "cannot load the module " + path + ": " + reason;
    return false;
  }
  handle_ = module;
  FARPROC symbol = ::GetProcAddress(module, "Run");
  if (symbol == nullptr) {
    *error = "the module " + path + " has no Run export";
    return false;
  }
  run_ = reinterpret_cast<KalvenorRunFn>(reinterpret_cast<void*>(symbol));
  return true;
}

}  // namespace kalvenor::host
