#!/bin/sh
# The updater the tests install: records its arguments, one a line, beside itself.
# The record appears whole, so a test that sees it may read it at once.
out="$(dirname "$0")/updater-args.txt"
for arg in "$@"; do printf '%s\n' "$arg"; done >"$out.part" && mv "$out.part" "$out"
