# Shared by the scripts that put Windows programs and DLLs in a folder
# (sourced, not run). The caller defines say MESSAGE. Gives:
#   check_imports FOLDER    true when every .exe and .dll in FOLDER imports
#                           only Windows system DLLs and DLLs that lie beside
#                           it, so the folder is complete as it is; says each
#                           import that is neither

check_imports() {
  local file imported bad=0
  for file in "$1"/*.exe "$1"/*.dll; do
    [ -e "$file" ] || continue
    while read -r imported; do
      case "${imported,,}" in
        kernel32.dll | user32.dll | advapi32.dll | ws2_32.dll | crypt32.dll | bcrypt.dll | \
        secur32.dll | gdi32.dll | msvcrt.dll | normaliz.dll | wldap32.dll | shell32.dll | ole32.dll | \
        api-ms-win-*) ;;
        *)
          if [ ! -f "$1/$imported" ]; then
            say "$(basename "$file") imports $imported, which is neither a system DLL nor beside it"
            bad=1
          fi
          ;;
      esac
    done < <(i686-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
  done
  return "$bad"
}
