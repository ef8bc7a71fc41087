#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what the desktop, the terminal user and
# the packager need from it; then builds the Debian package from the same build, reads it
# back and checks it as a packager would (lintian, appstreamcli, desktop-file-validate:
# lint_package in scripts/common.sh).
#
#   install_test.sh BUILD_DIR VERSION GUI
#
# GUI is 1 when the build has the window (then the desktop files, icons and the window's
# manual page are expected too).
#
# Installing the .deb with apt-get changes the machine, so that part runs only as root and
# only when CI=true or TRAWLER_TEST_INSTALL_DEB=1. It installs ./trawler_*.deb, runs
# /usr/bin/trawler-cli --version and --help, looks up and renders both manual pages with
# man, and purges the package again afterwards. If a package named trawler is installed
# already, it is left alone and that part is skipped, loudly.
set -euo pipefail

build=$1
version=$2
gui=$3
here=$(cd "$(dirname "$0")" && pwd)
# lint_package; the set-up also moves to the top of the source tree.
source "$here/../../scripts/common.sh"
app_id=io.github.trawler.trawler
icon_sizes=(16 32 48 64 128 256)

work=$(mktemp -d)
purge_after=0
cleanup() {
  if [ "$purge_after" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq trawler >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
bad() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}
section() { printf '== %s\n' "$*"; }

# Prints the width and height of a PNG file, or nothing when it is not a PNG.
png_size() {
  local signature
  signature=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
  [ "$signature" = 89504e470d0a1a0a ] || return 0
  # IHDR follows the signature: length, type, then width and height as 32-bit big-endian.
  local b
  read -r -a b < <(od -An -tu1 -j16 -N8 "$1")
  echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))x$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}

# Checks a trawler-cli binary: --help and --version answer as documented.
check_cli() {
  local cli=$1 out
  if ! out=$("$cli" --help 2>&1); then
    bad "$cli --help failed: $out"
  elif [[ $out != "usage: trawler-cli "* ]]; then
    bad "$cli --help printed no usage: $out"
  fi
  if ! out=$("$cli" --version 2>&1); then
    bad "$cli --version failed: $out"
  elif [ "${out%%$'\n'*}" != "trawler-cli $version" ]; then
    # The first line names the version; the lines after it, the site hosts in effect.
    bad "$cli --version printed '${out%%$'\n'*}', not 'trawler-cli $version'"
  fi
}

# Checks that man finds and shows each manual page of the installed package.
check_installed_man_pages() {
  local page path
  if [ ! -e /usr/share/man/man1/trawler-cli.1.gz ] &&
    grep -qs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
    echo "SKIPPED: dpkg on this machine leaves manual pages out (path-exclude in /etc/dpkg/dpkg.cfg.d)" >&2
    return 0
  fi
  for page in "${man_pages[@]}"; do
    if ! path=$(man -w "$page" 2>&1) || [ "$path" != "/usr/share/man/man1/$page.1.gz" ]; then
      bad "man -w $page: '$path', not /usr/share/man/man1/$page.1.gz"
    # As a reader sees it: the NAME line, and no warning from man.
    elif ! out=$(MANWIDTH=80 man --warnings -P cat "$page" 2>&1) ||
      ! grep -qE "^ *$page +- " <<<"$out" || grep -q 'warning' <<<"$out"; then
      bad "man $page shows: $(head -n 20 <<<"$out")"
    fi
  done
}

section "cmake --install into a temporary prefix"
prefix=$work/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  bad "cmake --install failed"
  exit 1
fi

programs=(bin/trawler-cli bin/trawler-feed)
man_pages=(trawler-cli trawler-feed)
files=(
  lib/systemd/user/trawler-feed.service
  share/doc/trawler/copyright
  share/doc/trawler/changelog.Debian.gz
  share/lintian/overrides/trawler
  share/trawler/trawler.py
  share/bash-completion/completions/trawler-cli
  share/zsh/vendor-completions/_trawler-cli
)
if [ "$gui" = 1 ]; then
  programs+=(bin/trawler libexec/trawler/trawler-clipboard-keeper)
  man_pages+=(trawler)
  files+=(
    share/trawler/usage.html
    "share/applications/$app_id.desktop"
    "share/metainfo/$app_id.metainfo.xml"
    share/icons/hicolor/scalable/apps/trawler.svg
  )
  for size in "${icon_sizes[@]}"; do
    files+=("share/icons/hicolor/${size}x$size/apps/trawler.png")
  done
fi
for page in "${man_pages[@]}"; do
  files+=("share/man/man1/$page.1.gz")
done
# The qBittorrent plugin names the trawler-cli installed beside it, for a copy of the plugin
# that qBittorrent runs without trawler-cli on its PATH.
grep -qxF "INSTALLED_CLI = \"$prefix/bin/trawler-cli\"" "$prefix/share/trawler/trawler.py" ||
  bad "the qBittorrent plugin does not name $prefix/bin/trawler-cli"
for f in "${programs[@]}"; do
  [ -f "$prefix/$f" ] && [ -x "$prefix/$f" ] || bad "no program $f in the prefix"
  # A run path into the build tree would load libraries from there, or fail elsewhere.
  if [ -f "$prefix/$f" ] && readelf -d "$prefix/$f" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    bad "$f keeps a run path into the build tree"
  fi
done
for f in "${files[@]}"; do
  [ -f "$prefix/$f" ] || bad "no file $f in the prefix"
done

section "the installed trawler-cli"
check_cli "$prefix/bin/trawler-cli"

section "manual pages"
for page in "${man_pages[@]}"; do
  gz=$prefix/share/man/man1/$page.1.gz
  [ -f "$gz" ] || continue
  if ! roff=$(zcat "$gz"); then
    bad "$gz is not gzip-compressed"
    continue
  fi
  # -k: the pages are UTF-8 (the window's captions are Chinese), as man reads them.
  if ! warnings=$(groff -k -man -Tutf8 -ww -z <<<"$roff" 2>&1) || [ -n "$warnings" ]; then
    bad "groff finds faults in the manual page $page: $warnings"
  fi
  grep -q "^\.TH ${page^^} 1 .*\"trawler $version\"" <<<"$roff" ||
    bad "the title line of the manual page $page does not carry version $version"
  if [ "$page" = trawler-cli ] || [ "$page" = trawler-feed ]; then
    # Every option that --help names is described in the manual page.
    roff_text=$(sed 's/\\-/-/g' <<<"$roff")
    for option in $("$prefix/bin/$page" --help | grep -oE -- '(^|[ [|])--?[a-z][a-z-]*' | tr -d ' [|' | sort -u); do
      grep -qF -- "$option" <<<"$roff_text" || bad "the manual page of $page does not describe $option"
    done
  else
    # The window's page names the site hosts that this build was configured with.
    for n in 1 2 3; do
      host=$(sed -n "s/^TRAWLER_SITE${n}_HOST:STRING=//p" "$build/CMakeCache.txt")
      grep -qxF "$host" <<<"$roff" || bad "the manual page of trawler does not name site $n's host '$host'"
    done
  fi
done

section "licence statement, changelog"
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
licence_files=("$TOP/COPYRIGHT" "$prefix/share/doc/trawler/copyright")
[ "$gui" = 1 ] && licence_files+=("$metainfo")
if ! out=$(python3 "$here/licence_check.py" "${licence_files[@]}" 2>&1); then
  bad "the licence statement: $out"
fi
changelog=$work/changelog.Debian
zcat "$prefix/share/doc/trawler/changelog.Debian.gz" >"$changelog" ||
  bad "changelog.Debian.gz is not gzip-compressed"

released=""  # the metainfo's latest release: "VERSION DATE"
if [ "$gui" = 1 ]; then
  section "desktop entry, metainfo, icons, usage page"
  desktop=$prefix/share/applications/$app_id.desktop
  # desktop-file-validate and appstreamcli check these files in the package, below.
  if [ -f "$desktop" ]; then
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    [ -x "$prefix/bin/${exec_line%% *}" ] || bad "Exec=$exec_line names no installed program"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
      bad "Icon=$icon names no installed icon"
    grep -qx 'Categories=Network;FileTransfer;' "$desktop" || bad "categories differ"
    grep -qx 'Terminal=false' "$desktop" || bad "the entry would open a terminal"
  fi
  if [ -f "$metainfo" ]; then
    # The latest release comes first.
    released=$(sed -n 's:.*<release version="\([^"]*\)" date="\([^"]*\)".*:\1 \2:p' "$metainfo" | head -1)
    [ "${released% *}" = "$version" ] ||
      bad "the metainfo's latest release is '${released% *}', not $version"
    launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
    [ -f "$prefix/share/applications/$launchable" ] ||
      bad "the metainfo launches '$launchable', which is not installed"
  fi
  for size in "${icon_sizes[@]}"; do
    png=$prefix/share/icons/hicolor/${size}x$size/apps/trawler.png
    [ -f "$png" ] || continue
    got=$(png_size "$png")
    [ "$got" = "${size}x$size" ] || bad "$png is '${got:-not a PNG}', not ${size}x$size"
  done
  usage=$prefix/share/trawler/usage.html
  if [ -f "$usage" ]; then
    grep -qF "$version" "$usage" || bad "the usage page does not show version $version"
  fi
fi

section "the Debian package"
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  bad "cpack failed"
  exit 1
fi
debs=("$work"/deb/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  bad "cpack made no single .deb: $(ls "$work/deb")"
  exit 1
fi
deb=${debs[0]}
dpkg-deb --field "$deb"
[ "$(dpkg-deb --field "$deb" Package)" = trawler ] || bad "the package is not named trawler"
# The project's version and a Debian revision: a package with changelog.Debian.gz.
package_version=$(dpkg-deb --field "$deb" Version)
[[ $package_version =~ ^"$version"-[0-9]+$ ]] ||
  bad "the package version is '$package_version', not $version and a Debian revision"
[ "$(basename "$deb")" = "trawler_${package_version}_$(dpkg --print-architecture).deb" ] ||
  bad "the package file is named $(basename "$deb")"
# Its changelog's entry is this version, by the package's maintainer, on the day the
# metainfo gives for the release.
if [ -s "$changelog" ]; then
  for field in Version Maintainer; do
    got=$(dpkg-parsechangelog -l "$changelog" -S "$field" 2>&1) || true
    [ "$got" = "$(dpkg-deb --field "$deb" "$field")" ] ||
      bad "the changelog's $field is '$got', the package's '$(dpkg-deb --field "$deb" "$field")'"
  done
  if [ "$gui" = 1 ]; then
    day=$(date -u -d "$(dpkg-parsechangelog -l "$changelog" -S Date)" +%F) || true
    [ "$day" = "${released#* }" ] ||
      bad "the changelog's date is $day, the metainfo's release date ${released#* }"
  fi
fi
lint_package "$deb" || bad "the package does not pass lintian, appstreamcli or desktop-file-validate (above)"

# Package names of a relation field, without versions; alternatives count each.
relation_names() { dpkg-deb --field "$deb" "$1" | tr ',|' '\n\n' | sed 's/(.*//; s/[[:space:]]//g' | grep -v '^$' || true; }
depends=$(relation_names Depends)
recommends=$(relation_names Recommends)

# The package holds exactly what cmake --install installs, under /usr.
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's:^\./::' | sort >"$work/deb.list"
(cd "$prefix" && find . -type f -o -type l) | sed 's:^\./:usr/:' | sort >"$work/prefix.list"
diff -u "$work/prefix.list" "$work/deb.list" >&2 || bad "the package and the installed prefix differ"

root=$work/root
dpkg-deb -x "$deb" "$root"
check_cli "$root/usr/bin/trawler-cli"

# Every library a packaged program is linked against comes from a package named in Depends,
# so that installing the .deb on a fresh machine brings it along.
for f in "${programs[@]}"; do
  binary=$root/usr/$f
  [ -f "$binary" ] || continue
  for soname in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    # ldd shows "soname => path", or just the path for the dynamic loader.
    path=$(ldd "$binary" | awk -v s="$soname" '
      $1 == s && $2 == "=>" { print $3 }
      substr($1, length($1) - length(s)) == "/" s { print $1 }')
    if [ -z "$path" ]; then
      bad "$f: $soname is not found on this machine"
      continue
    fi
    # Under the merged /usr a library has two names; the package database knows one.
    real=$(realpath "$path")
    owner=""
    for candidate in "$path" "$real" "${real#/usr}" "/usr$path"; do
      owner=$(dpkg-query -S "$candidate" 2>/dev/null | head -1 | cut -d: -f1) && [ -n "$owner" ] && break
    done
    if [ -z "$owner" ]; then
      bad "$f: no Debian package holds $soname ($path)"
    elif ! grep -qx "$owner" <<<"$depends"; then
      bad "$f needs $soname from $owner, which Depends does not name"
    fi
  done
done
if [ "$gui" = 1 ]; then
  # Loaded at run time, not linked: without it the window cannot open on X11.
  grep -qx qt6-qpa-plugins <<<"$depends" || bad "Depends does not name qt6-qpa-plugins"
  grep -qx fonts-wqy-microhei <<<"$recommends" || bad "Recommends does not name a CJK font"
fi

if [ "$(id -u)" = 0 ] && { [ "${CI:-}" = true ] || [ "${TRAWLER_TEST_INSTALL_DEB:-}" = 1 ]; }; then
  section "apt-get install ./$(basename "$deb") on this machine"
  if dpkg-query -W -f='${Status}' trawler 2>/dev/null | grep -q 'ok installed'; then
    echo "SKIPPED: a package named trawler is installed here already; not replacing it" >&2
  else
    purge_after=1
    if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1; then
      cat "$work/apt.log" >&2
      bad "apt-get install of the package failed"
    else
      check_cli /usr/bin/trawler-cli
      check_installed_man_pages
    fi
  fi
else
  echo "not installing the .deb on this machine (as root, CI=true or TRAWLER_TEST_INSTALL_DEB=1 asks for it)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all install checks passed"
