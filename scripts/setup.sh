# Shared by run.sh and test.sh (sourced, not run): installs the Debian packages of
# packages.txt that are missing, then configures and builds into build/.
set -euo pipefail

TOMELARK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TOMELARK_BUILD=${TOMELARK_BUILD:-$TOMELARK_ROOT/build}

install_missing_packages() {
  local wanted=() missing=() pkg
  mapfile -t wanted < <(grep -v '^#' "$TOMELARK_ROOT/scripts/packages.txt" | sed '/^[[:space:]]*$/d')
  wanted+=("$@")
  for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "Tomelark needs these Debian packages: ${missing[*]}" >&2
      echo "Run this script as root, or install sudo, or install them yourself." >&2
      exit 1
    fi
  fi
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

build_tomelark() {
  cmake -S "$TOMELARK_ROOT" -B "$TOMELARK_BUILD" -G Ninja "$@"
  cmake --build "$TOMELARK_BUILD" --parallel "$(nproc)"
}
