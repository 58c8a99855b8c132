#!/usr/bin/env bash
# fetch-source.sh PACKAGE DEST: downloads Debian's source package PACKAGE (the
# version this system's package lists offer), unpacks it with Debian's patches
# applied, and leaves it as DEST. Nothing happens when DEST already exists.
#
# It uses a private copy of the system's apt sources with the type changed to
# deb-src, so the system's own sources and lists stay as they are.
set -euo pipefail
package=$1
dest=$2
[ -d "$dest" ] && exit 0
mkdir -p "$(dirname "$dest")"
dest=$(cd "$(dirname "$dest")" && pwd)/$(basename "$dest")

work=$(mktemp -d "${dest%/*}/.fetch-$package.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/download"

# deb822 files and one-line lists alike, each turned into source lines.
: > "$work/sources.list"
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >> "$work/sources.list"
done
mkdir -p "$work/parts"
for file in /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] && sed 's/^Types:.*/Types: deb-src/' "$file" > "$work/parts/${file##*/}"
done

apt=(apt-get -qq -o Dir::Etc::sourcelist="$work/sources.list" -o Dir::Etc::sourceparts="$work/parts"
     -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -o APT::Sandbox::User=root)
echo "Fetching the source of $package..." >&2
"${apt[@]}" update
(cd "$work/download" && "${apt[@]}" source --download-only "$package" >/dev/null)
dsc=$(ls "$work/download"/*.dsc | head -n1)
dpkg-source --no-check -x "$dsc" "$work/unpacked" >/dev/null
# Another build may have unpacked it meanwhile: theirs stays.
mv -T "$work/unpacked" "$dest" 2>/dev/null || [ -d "$dest" ]
