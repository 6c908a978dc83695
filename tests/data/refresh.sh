#!/usr/bin/env bash
# Rebuilds the archives of tests/data from a folder that holds the sets unpacked:
#   tests/data/refresh.sh SRC     (SRC/m68k-cycles.txt, SRC/m68k-singlestep/, SRC/ym2610/, SRC/ym2610-random/)
# The archives are made reproducible (sorted names, no owners, no times), so a refresh from the
# same data changes nothing in git.
set -euo pipefail
src=${1:?usage: tests/data/refresh.sh SRC}
out=$(cd "$(dirname "$0")" && pwd)
pack() { # SET ARGS...: archive the paths ARGS (relative to SRC) as out/SET/SET.tar.xz
  local set=$1; shift
  tar -C "$src" --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 --mode=u+rw,go+r,a-x+X \
      "$@" -cf - | xz -9e > "$out/$set/$set.tar.xz.new"
  mv "$out/$set/$set.tar.xz.new" "$out/$set/$set.tar.xz"
}
pack m68k-cycles --transform 's,^,m68k-cycles/,' m68k-cycles.txt
pack m68k-singlestep m68k-singlestep/vectors.txt
pack ym2610 ym2610/probes ym2610/expected ym2610/probes.tsv ym2610/samples.bin ym2610/samples.tsv \
     ym2610/compare_raw.py
pack ym2610-random ym2610-random/probes ym2610-random/expected ym2610-random/samples.bin \
     ym2610-random/compare_raw.py
