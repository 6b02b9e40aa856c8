#!/usr/bin/env bash
# Installs the Debian packages that Dendrix builds, tests and runs with.
#
#   install-deps.sh              what make build, run, test and bench need
#   install-deps.sh sanitizers   that, and clang with its runtime libraries,
#                                for make test-asan and make fuzz
#   install-deps.sh package      that, and what builds the Debian package and
#                                checks it as distributions do, for make
#                                package and make package-check
#   install-deps.sh fresh        that, and debootstrap, for make check-fresh
#   install-deps.sh cluster      that, and a one-machine Slurm with munge and
#                                GNU parallel, for make test-cluster
#
# When nothing is missing it touches nothing and succeeds, for any user. As
# root it installs what is missing, refreshing the package lists once first.
# As another user it prints the command that installs what is missing and
# fails, since the build cannot go on without it.
set -euo pipefail

packages=(
  cmake g++ pkg-config make
  libgl-dev libglu1-mesa-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  libwxgtk3.2-dev liboscpack-dev libpng-dev
  # The screens the show window may cover, as the X server describes them.
  libxrandr-dev
  nlohmann-json3-dev libtinygltf-dev libassimp-dev
  # Compressed glTF in the mesh export (EXT_meshopt_compression).
  libmeshoptimizer-dev
  libgtest-dev libgmock-dev libbenchmark-dev libxtst-dev libglib2.0-dev
  xvfb xauth fonts-ipafont-gothic help2man gettext
  # The OSCQuery service: HTTP and WebSocket, announced through Avahi.
  libsoup-3.0-dev libavahi-client-dev libavahi-glib-dev
  # An OSC client of another make than ours (oscsend, oscdump) for the tests.
  liblo-tools
  # The OSCQuery service's tests: an HTTP client of another make than ours,
  # and an mDNS daemon on a message bus of their own, with its browser, in a
  # network namespace whose loopback ip brings up.
  curl avahi-daemon avahi-utils dbus iproute2
  # The scripts that write the pages' generated parts and check their links.
  python3
)
case "${1:-}" in
  "") ;;
  # The release's default clang and the runtime libraries of that same
  # version (sanitizers, libFuzzer), whichever version the release has.
  sanitizers) packages+=(clang libclang-rt-dev) ;;
  # dpkg-shlibdeps (dpkg-dev, with file) for the package's dependencies;
  # the checkers of the package, its desktop entry and metadata; the MIME
  # database and xdg-mime with the reader it asks outside a desktop session.
  package) packages+=(dpkg-dev file lintian appstream desktop-file-utils shared-mime-info
                      xdg-utils libfile-mimeinfo-perl) ;;
  # A bare Debian root to build in, as a newcomer's machine is.
  fresh) packages+=(debootstrap) ;;
  # The schedulers that batches of variants run on: Slurm's controller, node
  # daemon and commands with munge, its authentication, and GNU parallel.
  cluster) packages+=(slurmctld slurmd slurm-client munge parallel) ;;
  *) echo "usage: install-deps.sh [sanitizers | package | fresh | cluster]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

command="apt-get update && apt-get install -y ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: install them as root, for example: sudo sh -c '$command'" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# The daemons some packages bring (avahi-daemon, munge, Slurm's) are started
# by the tests that need them, on their own terms: installing one must not
# start it on this machine (an mDNS daemon would announce the machine on its
# networks). Debian's maintainer scripts ask policy-rc.d first.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' > "$policy"
  chmod +x "$policy"
  trap 'rm -f "$policy"' EXIT
fi
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
