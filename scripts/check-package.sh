#!/usr/bin/env bash
# Checks the Debian package in the build folder (default build/) as
# distributions and desktops do: lintian on the package (any error fails;
# warnings are shown), then the files as the package installs them: the
# desktop entry, the AppStream metadata with what it refers to, and the tree
# files' MIME type, found by name and by content.
set -euo pipefail
build=${1:-build}
packages=("$build"/dendrix_*_amd64.deb)
if [ ${#packages[@]} -ne 1 ] || [ ! -f "${packages[0]}" ]; then
  echo "check-package: expected one package $build/dendrix_*_amd64.deb, found: ${packages[*]}" >&2
  exit 1
fi
package=${packages[0]}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

echo "== lintian $package"
lintian --fail-on error --display-info "$package"

dpkg-deb -x "$package" "$root/files"
share=$root/files/usr/share

# It fails on errors only; a warning or hint fails here too.
echo "== desktop-file-validate"
messages=$(desktop-file-validate "$share"/applications/*.desktop) || { echo "$messages" >&2; exit 1; }
if [ -n "$messages" ]; then
  echo "$messages" >&2
  exit 1
fi

# validate-tree checks the metadata against the desktop entry and icons it
# names; a warning fails too (--strict). The screenshot's address is not fetched: CI may have no network.
echo "== appstreamcli validate-tree"
appstreamcli validate-tree --pedantic --strict --no-net "$root/files"

# The MIME database of the system's types and the package's, as the
# package's installation builds it, asked through xdg-mime.
echo "== xdg-mime"
export XDG_DATA_HOME=$root/data XDG_DATA_DIRS=$root/data
mkdir -p "$root/data/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$share"/mime/packages/*.xml "$root/data/mime/packages/"
update-mime-database "$root/data/mime"
"$root/files/usr/bin/dendrix-render" --steps 3 --save "$root/tree.dendrix"
cp "$root/tree.dendrix" "$root/tree"
for file in tree.dendrix tree; do
  type=$(cd "$root" && xdg-mime query filetype "$file")
  echo "$file: $type"
  if [ "$type" != application/x-dendrix-tree ]; then
    echo "check-package: $file is $type, not application/x-dendrix-tree" >&2
    exit 1
  fi
done
echo "check-package: $package passed"
