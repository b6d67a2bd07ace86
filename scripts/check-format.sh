#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it with the committed
# .clang-format; lists those files. Run from anywhere inside the repository.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=""
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null 2>&1; then
        formatter="$candidate"
        break
    fi
done
if [ -z "$formatter" ]; then
    echo "check-format: clang-format is not installed" >&2
    exit 2
fi

# Batches of 40 files, one batch per processor at a time. A batch that fails is checked again file
# by file, so that the list names exactly the files that differ (or that clang-format cannot read).
check_batch='
    formatter="$1"
    shift
    if ! "$formatter" --style=file --dry-run --Werror "$@" >/dev/null 2>&1; then
        for file in "$@"; do
            "$formatter" --style=file --dry-run --Werror "$file" >/dev/null 2>&1 \
                || printf "%s\0" "$file"
        done
    fi
    exit 0'
listing="$(mktemp)"
trap 'rm -f "$listing"' EXIT
git ls-files -z -- '*.cpp' '*.h' \
    | xargs -0 -r -P"$(nproc)" -n 40 bash -c "$check_batch" check-format "$formatter" \
    | sort -z >"$listing"
unformatted=()
while IFS= read -r -d '' file; do
    unformatted+=("$file")
done <"$listing"

if [ "${#unformatted[@]}" -gt 0 ]; then
    echo "check-format: these files differ from $formatter --style=file:" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    echo "check-format: run '$formatter -i <file>' on them" >&2
    exit 1
fi
echo "check-format: ${formatter}: every tracked C++ file is formatted"
