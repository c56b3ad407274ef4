#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; non-zero on any failure.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
install_missing_packages
build_tomelark
if [ "$(id -u)" -eq 0 ]; then
  # The browser engine refuses its sandbox as root.
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$TOMELARK_BUILD" --output-on-failure --parallel "$(nproc)" --timeout 600
