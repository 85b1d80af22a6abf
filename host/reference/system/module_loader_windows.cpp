// The Windows side of host/reference/system/module_loader.h: LoadLibraryEx and GetProcAddress,
// with wide paths (the host's texts are UTF-8).
#include <windows.h>

#include <string>

#include "host/reference/system/module_loader.h"
#include "host/reference/system/program_path_windows.h"
#include "host/reference/system/utf16_windows.h"
#include "host/reference/system/windows_error.h"

#ifndef KALVENOR_CURL_DLL
#define KALVENOR_CURL_DLL "libcurl.dll"
#endif

namespace kalvenor::host {
namespace {

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

const char kModuleOptionHelp[] = "driver module to load (default Kalvenor.dll beside this program)";

std::string DefaultModulePath() {
  const std::wstring folder = FolderOf(ProgramPathWide());
  if (folder.empty()) return std::string();
  return Narrow(folder + L"Kalvenor.dll");
}

Module::~Module() = default;

bool Module::Load(const std::string& path, std::string* error) {
  // With a full path, LOAD_WITH_ALTERED_SEARCH_PATH makes Windows look for
  // the DLLs the module imports (libcurl.dll and what it needs) in the
  // module's own folder first. The module stays loaded until the process
  // ends, as on POSIX.
  const std::wstring given = Widen(path);
  std::wstring full(32768, L'\0');
  const DWORD length = ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  const std::wstring where = length > 0 && length < full.size() ? full.substr(0, length) : given;
  HMODULE module = ::LoadLibraryExW(where.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    const DWORD code = ::GetLastError();
    std::string reason = WindowsErrorText(code);
    // The same code for a missing module and for a missing DLL it needs:
    // which one it is, is told by what lies where.
    if (code == ERROR_MOD_NOT_FOUND || code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      const std::wstring curl = FolderOf(where) + Widen(KALVENOR_CURL_DLL);
      if (!Exists(where)) {
        reason = "there is no such file";
      } else if (!Exists(curl)) {
        reason += std::string("; " KALVENOR_CURL_DLL " is missing: it must lie beside the module, as ") + Narrow(curl);
      } else {
        reason += "; a DLL that " KALVENOR_CURL_DLL " needs is missing: they must lie beside the module";
      }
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
