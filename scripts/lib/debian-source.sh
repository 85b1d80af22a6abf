# Shared by the scripts that build Windows libraries from Debian's source
# packages (sourced, not run). Gives:
#   apt_locked ARGS...         apt-get as root under flock /tmp/kalvenor-apt.lock,
#                              waiting up to 10 minutes for dpkg's own lock too
#                              (another apt on the machine)
#   apt_source_locked ARGS...  apt-get source (no root needed) under the same lock
#   install_missing PACKAGE... installs those of the packages that are not installed
#   ensure_deb_src             adds deb-src entries of the same origin as the
#                              machine's deb entries when there are none
#   source_versions NAME       the versions of a source package apt knows, highest first
#   fetch_source NAME          unpacks the highest version that is cached or that
#                              the archive delivers under $deps/src, prints "VERSION DIR"
# The caller sets deps (the output folder) and may define say().
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
apt_locked() { flock /tmp/kalvenor-apt.lock $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"; }
apt_source_locked() { flock /tmp/kalvenor-apt.lock apt-get -o DPkg::Lock::Timeout=600 source "$@"; }
declare -F say >/dev/null || say() { echo "$*" >&2; }

install_missing() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ "${#missing[@]}" -gt 0 ] || return 0
  say "installing ${missing[*]}"
  apt_locked update -qq
  apt_locked install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The same archives, suites and keys as the machine's own deb entries, in a
# file of their own; nothing else is named.
has_deb_src() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    if grep -Eq '^[[:space:]]*Types:.*\bdeb-src\b' "$f" && grep -Eq '^[[:space:]]*URIs:.*debian' "$f"; then
      return 0
    fi
  done
  grep -Eqs '^[[:space:]]*deb-src[[:space:]]+[^[:space:]]*debian' /etc/apt/sources.list /etc/apt/sources.list.d/*.list
}
ensure_deb_src() {
  has_deb_src && return 0
  local f src_list=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -Eq '^URIs:.*debian' "$f" || continue
    src_list+="$(sed -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' "$f")"$'\n\n'
  done
  if [ -n "$src_list" ]; then
    say "adding /etc/apt/sources.list.d/kalvenor-deb-src.sources"
    printf '%s' "$src_list" | $SUDO tee /etc/apt/sources.list.d/kalvenor-deb-src.sources >/dev/null
  elif grep -Eqs '^[[:space:]]*deb[[:space:]]+[^[:space:]]*debian' /etc/apt/sources.list; then
    say "adding /etc/apt/sources.list.d/kalvenor-deb-src.list"
    sed -En 's/^[[:space:]]*deb([[:space:]]+[^[:space:]]*debian)/deb-src\1/p' /etc/apt/sources.list |
      $SUDO tee /etc/apt/sources.list.d/kalvenor-deb-src.list >/dev/null
  else
    say "no Debian deb entry found to derive a deb-src entry from"
    return 1
  fi
  apt_locked update -qq
}

source_versions() {
  apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u | sort -r -V
}

# A mirror may lack the newest security upload's source for a while: then
# the next older version apt knows is taken.
fetch_source() {
  local name="$1" version dir tree
  mkdir -p "$deps/src"
  [ -n "$(source_versions "$name")" ] || apt_locked update -qq
  for version in $(source_versions "$name"); do
    dir="$deps/src/${name}_$version"
    if [ -f "$dir/.complete" ]; then
      echo "$version $dir"
      return 0
    fi
    rm -rf "$dir" "$dir.tmp"
    mkdir -p "$dir.tmp"
    say "apt-get source $name=$version"
    if (cd "$dir.tmp" && apt_source_locked -qq "$name=$version" >"$dir.tmp.log" 2>&1); then
      tree="$(find "$dir.tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
      mv "$tree" "$dir"
      rm -rf "$dir.tmp" "$dir.tmp.log"
      touch "$dir/.complete"
      echo "$version $dir"
      return 0
    fi
    say "the archive does not deliver $name $version: $(grep -m1 '^E:' "$dir.tmp.log" || true)"
    rm -rf "$dir.tmp" "$dir.tmp.log"
  done
  say "no source of $name could be fetched"
  return 1
}
