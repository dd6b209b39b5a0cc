# What the demos share, sourced by them from the repository's root: the
# Debian packages that are missing, the build of the targets a demo names
# (into $QV_BUILD_DIR, default build/), and made-up passwords.
#
#   source examples/demo-common.sh; demo_build qorvan qorvan-admin ...   (sets $build)
demo_build() {
  bash .ci/install-deps
  build="${QV_BUILD_DIR:-$PWD/build}"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build "$build" -j2 --target "$@"
}

# A password of 16 letters and digits, made up on the spot (one line).
secret() { head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16; echo; }
