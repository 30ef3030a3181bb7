#!/usr/bin/env bash
# The demo product of demo.sh, also measured by bench/generator.sh:
# deltaup_demo_product OLD NEW writes its old and its new version.

# Overwrites bytes of a file at an offset without changing its length.
patch_at() { printf '%s' "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

deltaup_demo_product() {
  local old="$1" new="$2"
  mkdir -p "$old/data/maps" "$old/data/sound"
  seq -f 'game code %08.0f' 1 4000 > "$old/Game.exe"
  seq -f 'tile row %06.0f: grass grass water grass' 1 3000 > "$old/data/maps/level1.map"
  seq -f 'tile row %06.0f: sand sand rock' 1 2000 > "$old/data/maps/level2.map"
  # 64 MiB exactly: 3355443 lines of 20 bytes and a last one of 4.
  seq -f 'sample %012.0f' 1 3355443 > "$old/data/sound/music.pak"
  printf 'end\n' >> "$old/data/sound/music.pak"
  printf 'Demo Product 1.0\n' > "$old/readme.txt"
  cp -r "$old" "$new"
  patch_at "$new/Game.exe" 30000 'game code PATCHED!'
  sed -i 's/^tile row 001500: grass grass water grass$/tile row 001500: grass bridge water grass/' \
    "$new/data/maps/level1.map"
  echo 'tile row 003001: the new exit' >> "$new/data/maps/level1.map"
  for offset in 1000000 33554432 67000000; do
    patch_at "$new/data/sound/music.pak" "$offset" 'a remastered stretch of music'
  done
  printf 'Demo Product 1.1\nFixed: the bridge on level 1.\n' > "$new/readme.txt"
}
