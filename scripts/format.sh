#!/bin/sh
# Checks (or with --fix, applies) the house style of .clang-format over the
# C++ sources and headers of the source folders and tests/. Generated files
# live in the build folders and are never looked at.
set -eu
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
files=$(git ls-files -- 'server/*' 'engine/*' 'http/*' 'content/*' 'assets/*' 'tls/*' \
    'service/*' 'platform/*' 'tests/*' | grep -E '\.(cpp|h|c)$' || true)
[ -n "$files" ] || exit 0
case "${1:-}" in
--fix) echo "$files" | xargs "$format" -i ;;
*) echo "$files" | xargs "$format" --dry-run -Werror ;;
esac
