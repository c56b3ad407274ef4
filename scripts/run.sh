#!/usr/bin/env bash
# Installs what is missing, builds, and starts the reader; arguments go to the reader.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
install_missing_packages
build_tomelark
if [ ! -x "$TOMELARK_BUILD/tomelark" ]; then
  echo "The core is built; the reader window is not part of this build yet."
  exit 0
fi
exec "$TOMELARK_BUILD/tomelark" "$@"
