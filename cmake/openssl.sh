#!/usr/bin/env bash
# Builds a static libcrypto for the hand-out programs of one platform from the
# source of Debian's own openssl package, once per machine, and prints the
# folder it is in. Later calls only print it. It loads no configuration file,
# has no engines, modules or shared library, and names a configuration folder
# that cannot exist.
# Usage: cmake/openssl.sh CONFIGURE_TARGET [CROSS_PREFIX]
#   e.g. cmake/openssl.sh linux-x86_64
#        cmake/openssl.sh mingw64 x86_64-w64-mingw32-
set -euo pipefail
target=${1:?usage: cmake/openssl.sh CONFIGURE_TARGET [CROSS_PREFIX]}
cross=${2:-}
if [[ ! $target =~ ^[a-z0-9_-]+$ ]] || [[ ! $cross =~ ^[a-z0-9_-]*$ ]]; then
  echo "openssl.sh: '$target' '$cross' is not a Configure target and a tool prefix" >&2
  exit 2
fi
cache=${PASSGATE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/passgate}
mkdir -p "$cache"
# One lock for the shared source, and one per platform for its library: the
# platforms' libraries build side by side.
exec 9>"$cache/lock"
flock 9

# One list for every platform: a libcrypto of what SHA1() needs and no more.
# Assembly is kept where OpenSSL has it (SHA-1 without it costs 1.85 times the
# instructions).
common=(no-shared no-tests no-engine no-module no-legacy no-dso no-sock no-autoload-config
  no-aria no-bf no-blake2 no-camellia no-cast no-chacha no-cmac no-des no-dh no-dsa no-ec
  no-ec2m no-ecdh no-ecdsa no-gost no-idea no-md4 no-mdc2 no-ocb no-poly1305 no-rc2 no-rc4
  no-rmd160 no-scrypt no-seed no-siphash no-siv no-sm2 no-sm3 no-sm4 no-whirlpool no-ssl no-tls
  no-dtls no-psk no-srp no-srtp no-nextprotoneg no-ssl-trace no-ct no-ocsp no-cms no-cmp no-ts
  no-rfc3779 no-comp no-dgram no-multiblock no-async no-ui-console no-deprecated no-err
  no-filenames no-autoerrinit no-autoalginit no-stdio no-posix-io no-secure-memory no-atexit
  no-threads no-rdrand)
configure=("$target")
[ -n "$cross" ] && configure+=("--cross-compile-prefix=$cross")
# What one platform needs besides, part of its library's key.
own=()
case $target in
  # '<' cannot stand in a Windows path, so no file can ever be found there.
  mingw*) configure+=("--openssldir=/<passgate-none>") ;;
  # Zig's compilers under the names of a cross build (cmake/zig/). Zig brings
  # no CommonCrypto header: the random generator, which SHA-1 never uses,
  # would seed from getentropy().
  darwin*)
    PATH="$(cd "$(dirname "$0")" && pwd)/zig:$PATH"
    own+=(-DOPENSSL_NO_APPLE_CRYPTO_RANDOM)
    configure+=(--openssldir=/nonexistent/passgate-none)
    ;;
  *) configure+=(--openssldir=/nonexistent/passgate-none) ;;
esac

# The program reads no environment: every read of it in libcrypto's source
# (the processor-feature probes' OPENSSL_ia32cap, OPENSSL_armcap,
# OPENSSL_riscvcap, ..., which turn instructions on or off; OPENSSL_CONF and
# the rest) is made to find nothing, and a read of a kind the change does not
# know stops the build (cmake/openssl_environment.pl).
environment="$(cd "$(dirname "$0")" && pwd)/openssl_environment.pl"
patch_source() {
  perl "$environment" patch "$1"
}

src="$cache/openssl-src"
if [ ! -f "$src/.complete" ]; then
  rm -rf "$src" "$cache/download"
  mkdir -p "$cache/download"
  # The newest version whose files the archive really holds: a mirror may list
  # a security update before it serves all of its files.
  fetched=0
  for v in $(apt-cache showsrc openssl 2>/dev/null | sed -n 's/^Version: //p' | sort -rV); do
    if (cd "$cache/download" && apt-get source "openssl=$v") >"$cache/download.log" 2>&1; then
      fetched=1
      break
    fi
    rm -rf "${cache:?}/download"/*
  done
  if [ $fetched = 0 ]; then
    tail -5 "$cache/download.log" >&2 || true
    echo "openssl.sh: cannot fetch Debian's openssl source: run ./setup.sh --handouts first" >&2
    exit 1
  fi
  mv "$(find "$cache/download" -mindepth 1 -maxdepth 1 -type d -name 'openssl-*')" "$src"
  rm -rf "$cache/download"
  touch "$src/.complete"
fi
flock -u 9
exec 8>"$cache/lock-$target"
flock 8
version=$(sed -n 's/^openssl (\([^)]*\)).*/\1/p;q' "$src/debian/changelog")
# Windows' certificate store (3.2 and later) would import CRYPT32.dll, and
# the program reads no certificate: off where the release has it.
if grep -q '"winstore"' "$src/Configure"; then
  own+=(no-winstore)
fi
# The options and the source's changes are part of the key: a build with
# other ones is another library.
key=$(printf '%s\n' "${common[@]}" "${own[@]}" "$(declare -f patch_source)" "$(cat "$environment")" |
  sha256sum | cut -c1-12)
prefix="$cache/openssl-$version-$target-$key"
if [ ! -f "$prefix/.complete" ]; then
  work="$cache/build-$target"
  rm -rf "$work" "$prefix"
  cp -a "$src" "$work"
  perl "$environment" list "$work" >"$work/environment.txt"
  patch_source "$work"
  echo "openssl.sh: building libcrypto $version for $target once for this machine (a few minutes)" >&2
  (
    cd "$work"
    # Fixed build date and paths, so the library is the same on every machine.
    export SOURCE_DATE_EPOCH=1700000000
    ./Configure "${configure[@]}" "${common[@]}" "${own[@]}" --prefix=/nonexistent/passgate-prefix
    make -j"$(nproc)" build_generated
    make -j"$(nproc)" libcrypto.a
  ) >"$cache/build-$target.log" 2>&1 || {
    tail -20 "$cache/build-$target.log" >&2
    echo "openssl.sh: building libcrypto failed; the whole log is $cache/build-$target.log" >&2
    exit 1
  }
  mkdir -p "$prefix/lib"
  cp -a "$work/include" "$prefix/include"
  cp "$work/libcrypto.a" "$prefix/lib/"
  # What the unchanged source reads, for the tests that set it all.
  cp "$work/environment.txt" "$prefix/environment.txt"
  echo "$version" >"$prefix/version"
  rm -rf "$work"
  touch "$prefix/.complete"
fi
echo "$prefix"
