#!/usr/bin/env bash
# The Debian package, built by CPack from the build folder of the door under test into a
# temporary folder: its control fields (the version of --version, dependencies found from the
# binaries), the files it holds and their owner, the programs run from the unpacked tree
# (stripped, --version byte for byte as the build's), the gzip'd manual pages with the
# version, the examples byte for byte, the copyright file; then installed into and removed
# from a root of its own with dpkg --root; and cmake --install --strip under a prefix of its
# own. Nothing is installed into this machine.
# Arguments: door binary, maker binary, source dir, testdata dir.
set -u
door=$1 maker=$2 src=$3
build=$(cd "$(dirname "$door")" && pwd)
for tool in cpack dpkg-deb dpkg-shlibdeps gzip; do
  command -v $tool >/dev/null || { echo "$tool is missing (./run-tests installs it): skipped"; exit 77; }
done
[ -f "$build/CPackConfig.cmake" ] || { echo "no CPackConfig.cmake in $build"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack could not build the package"; exit 1; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { ls "$work/out"; echo "FAIL: not one package"; exit 1; }
deb=${debs[0]}

door_version=$("$door" --version)
version=${door_version##* }
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = askwell ] || bad "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || bad "Version: $(field Version), --version says $version"
[ "$(basename "$deb")" = "askwell_${version}_$(field Architecture).deb" ] || bad "file name $(basename "$deb")"
[[ "$(field Depends)" == *"libc6 (>="* ]] || bad "Depends holds no libc6: $(field Depends)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || bad "no Maintainer or Description"

# The files it holds, owned by root.
dpkg-deb -c "$deb" > "$work/list"
awk '$2 != "root/root"' "$work/list" | grep . && bad "files not owned by root/root"
doc=usr/share/doc/askwell
expected=(usr/bin/askwell1 usr/bin/askmaker
          usr/share/man/man1/askwell1.1.gz usr/share/man/man1/askmaker.1.gz
          $doc/copyright
          $doc/examples/QUESTDEM.Q-A $doc/examples/QUESTTRY.Q-A $doc/examples/DORINFO1.DEF
          $doc/examples/WELCOME.ANS $doc/examples/WELCOME.ASC
          "$doc/examples/hosting/askwell.socket" "$doc/examples/hosting/askwell@.service"
          $doc/examples/hosting/inetd.conf $doc/examples/hosting/xinetd.askwell
          $doc/examples/hosting/README.md $doc/examples/hosting/guest/DORINFO1.DEF
          $doc/examples/hosting/synchronet.sh $doc/examples/hosting/wwiv.sh
          $doc/examples/hosting/envy.sh $doc/examples/hosting/magicka.sh
          $doc/examples/hosting/enigma.sh)
for f in "${expected[@]}"; do
  grep -qE " \./$f\$" "$work/list" || bad "the package lacks /$f"
done
grep -qE ' \./usr/bin/askwell1$' "$work/list" && grep -E ' \./usr/bin/askwell1$' "$work/list" | grep -q '^-rwxr-xr-x' ||
  bad "askwell1 is not rwxr-xr-x"

# Unpacked into a folder of its own: the programs run, stripped, and say the build's version.
dpkg-deb -x "$deb" "$work/root"
root=$work/root
[ "$("$root/usr/bin/askwell1" --version)" = "$door_version" ] || bad "askwell1 --version from the package: $("$root/usr/bin/askwell1" --version)"
[ "$("$root/usr/bin/askmaker" --version)" = "$("$maker" --version)" ] || bad "askmaker --version from the package"
[ "$("$root/usr/bin/askmaker" --version)" = "askmaker (Askwell) $version" ] || bad "askmaker --version: $("$root/usr/bin/askmaker" --version)"
if command -v readelf >/dev/null; then
  for p in askwell1 askmaker; do
    readelf -S "$root/usr/bin/$p" | grep -qE '\.(symtab|debug_info)' && bad "$p in the package is not stripped"
  done
fi
for page in askwell1 askmaker; do
  gz=$root/usr/share/man/man1/$page.1.gz
  gzip -t "$gz" || { bad "$page.1.gz is no gzip file"; continue; }
  head=$(gzip -dc "$gz" | head -n 1)
  [[ "$head" == ".TH "*"\"Askwell $version\""* ]] || bad "$page.1 title line: $head"
  [ "$(gzip -dc "$gz" | tail -n +2)" = "$(tail -n +2 "$src/man/$page.1")" ] || bad "$page.1 differs from man/$page.1 below its title"
done
for f in QUESTDEM.Q-A QUESTTRY.Q-A DORINFO1.DEF WELCOME.ANS WELCOME.ASC; do
  cmp -s "$src/examples/$f" "$root/$doc/examples/$f" || bad "examples/$f differs in the package"
done
for f in "$src"/examples/hosting/* "$src"/examples/hosting/guest/*; do
  [ -f "$f" ] || continue
  cmp -s "$f" "$root/$doc/examples/${f#"$src"/examples/}" || bad "examples/${f#"$src"/examples/} differs in the package"
done
[ "$(head -n 1 "$root/$doc/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  bad "the copyright file is not in the Debian format"
grep -q "^Files: \*$" "$root/$doc/copyright" || bad "the copyright file has no Files: * paragraph"

# cmake --install --strip under a prefix of its own: the same layout, the programs stripped.
if cmake --install "$build" --prefix "$work/prefix" --strip > "$work/install.log" 2>&1; then
  for f in bin/askwell1 bin/askmaker share/man/man1/askwell1.1.gz share/doc/askwell/copyright \
           share/doc/askwell/examples/QUESTDEM.Q-A "share/doc/askwell/examples/hosting/askwell@.service"; do
    [ -f "$work/prefix/$f" ] || bad "cmake --install put no $f under the prefix"
  done
  if command -v readelf >/dev/null; then
    readelf -S "$work/prefix/bin/askwell1" | grep -qE '\.(symtab|debug_info)' && bad "cmake --install --strip left askwell1 unstripped"
  fi
else
  cat "$work/install.log"; bad "cmake --install --strip failed"
fi

# dpkg -i and dpkg -r, into a root with a dpkg database of its own.
if command -v dpkg >/dev/null; then
  admin=$work/dpkgroot/var/lib/dpkg
  mkdir -p "$admin/updates" "$admin/info"
  : > "$admin/status"
  d() { dpkg --root="$work/dpkgroot" --log=/dev/null --force-not-root --force-depends "$@" > "$work/dpkg.log" 2>&1 ||
        { cat "$work/dpkg.log"; bad "dpkg $*"; }; }
  d -i "$deb"
  [ -x "$work/dpkgroot/usr/bin/askwell1" ] || bad "dpkg -i put no askwell1 in place"
  d -r askwell
  left=$(cd "$work/dpkgroot" && find . -mindepth 1 -not -path './var*')
  [ -z "$left" ] || bad "dpkg -r left: $left"
fi

[ $fail -eq 0 ] && echo "the Debian package $(basename "$deb"): ok"
exit $fail
