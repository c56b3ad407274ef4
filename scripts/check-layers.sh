#!/usr/bin/env bash
# The source folders are layers: each may include only the folders below it
# (the README's "Layout" lists them bottom to top). Prints every include that
# reaches sideways or up, and fails when there is one.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

layers=(platform appcore archive webserver txthook controls browser view reading dialogs frame app)
# Folders a layer may not include although they lie below it.
declare -A apart=([txthook]="platform appcore archive webserver" [dialogs]="reading")

status=0
# A new source folder must take its place among the layers.
for dir in */; do
  dir=${dir%/}
  case " ${layers[*]} tests bench res scripts " in *" $dir "*) continue ;; esac
  compgen -G "$dir/*.cpp" >/dev/null || compgen -G "$dir/*.h" >/dev/null || continue
  echo "layers: $dir/ holds sources but has no place among the layers"
  status=1
done
for ((i = 0; i < ${#layers[@]}; i++)); do
  folder=${layers[i]}
  allowed=" ${layers[*]:0:i} "
  for skip in ${apart[$folder]:-}; do allowed=${allowed/ $skip / }; done
  while IFS= read -r hit; do
    file=${hit%%:*}
    target=${hit#*#include \"}
    target=${target%%/*}
    [ "$target" = "$folder" ] && continue
    [ -d "$target" ] || continue
    if [[ "$allowed" != *" $target "* ]]; then
      echo "layers: $file includes $target/ (not below $folder/): ${hit#*:}"
      status=1
    fi
  done < <(grep -H -o '#include "[A-Za-z0-9_]*/[^"]*"' "$folder"/*.h "$folder"/*.cpp 2>/dev/null || true)
done
[ "$status" -eq 0 ] && echo "layers: every folder includes only folders below it"
exit "$status"
