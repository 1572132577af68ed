#!/bin/sh
# No tracked file holds merge-conflict markers: the lines git writes around
# both halves of a conflict. Skips outside a git checkout (a source tarball).
cd "$1" || exit 1
git rev-parse --is-inside-work-tree > /dev/null 2>&1 || exit 77
# Written by repetition so that this file holds no marker itself.
lt=$(printf '%7s' | tr ' ' '<'); gt=$(printf '%7s' | tr ' ' '>'); eq=$(printf '%7s' | tr ' ' '=')
found=$(git grep -n -I -E "^(${lt}( |\$)|${eq}\$|${gt}( |\$))" -- . ':!node_modules' || true)
if [ -n "$found" ]; then
  echo "merge-conflict markers in tracked files:"
  echo "$found"
  exit 1
fi
