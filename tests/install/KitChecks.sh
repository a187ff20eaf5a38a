# What a host developer does with an installed kit, and what must come of it; sourced by
# InstallTest.sh (a prefix of `cmake --install`) and InChroot.sh (the .debs in a clean
# chroot). The caller defines fail() and sets PKG_CONFIG_PATH (and CMAKE_PREFIX_PATH) to find
# the kit. Needs: cc, cmake, ninja, pkg-config, readelf, od.

# B, G, R of the byte at pixel (x, y) of a file of rows top first, `depth` bytes a pixel,
# after a header of `skip` bytes.
pixel() {
  local file="$1" x="$2" y="$3" width="$4" depth="$5" skip="$6"
  od -An -tu1 -j $((skip + (y * width + x) * depth)) -N 3 "$file" | tr -s ' ' | sed 's/^ //'
}
near() {  # near "R G B" "R G B" tolerance
  local -a a=($1) b=($2)
  for i in 0 1 2; do
    local d=$((a[i] - b[i]))
    [ "${d#-}" -le "$3" ] || return 1
  done
}

# kit_build EXAMPLES PROBES WORK [EXTRA_C_FLAGS]: the examples of EXAMPLES built with pkg-config
# (WORK/host-pkgconfig) and with the CMake package (WORK/examples-cmake/kvx-host), and the probes
# of PROBES (LogoProbe.c, VersionProbe.c) with pkg-config, all as C99 with every warning an error.
kit_build() {
  local examples="$1" probes="$2" work="$3" extra="${4:-}"
  local -a flags extraFlags
  read -r -a flags <<< "$(pkg-config --cflags --libs uKvxCoreLib)"
  read -r -a extraFlags <<< "$extra"
  local rpath="-Wl,-rpath,$(pkg-config --variable=libdir uKvxCoreLib)"
  local strict=(-std=c99 -Wall -Wextra -pedantic -Werror)
  cc "${strict[@]}" "${extraFlags[@]}" "$examples/host.c" "$examples/effect.c" "${flags[@]}" "$rpath" \
    -o "$work/host-pkgconfig" || fail "the C host does not build with pkg-config"
  cc "${strict[@]}" "${extraFlags[@]}" "$probes/LogoProbe.c" "${flags[@]}" "$rpath" -o "$work/logo-probe" ||
    fail "the logo probe does not build"
  cc "${strict[@]}" "$probes/VersionProbe.c" $(pkg-config --cflags uKvxCoreLib) -o "$work/version-probe" ||
    fail "the version macros do not build"
  cmake -S "$examples" -B "$work/examples-cmake" -G Ninja -DCMAKE_C_FLAGS="${strict[*]:1} $extra" \
    > "$work/examples-cmake.log" 2>&1 && cmake --build "$work/examples-cmake" >> "$work/examples-cmake.log" 2>&1 ||
    fail "the examples do not build with the CMake package: $(tail -n 20 "$work/examples-cmake.log")"
}

# kit_check_version WORK VERSION CMAKE_PACKAGE_DIR: the headers state VERSION, as the CMake
# package does, and both hosts refer to the exports at the ABI's symbol version.
kit_check_version() {
  local work="$1" version="$2" package="$3"
  [ "$("$work/version-probe")" = "$version $version" ] ||
    fail "the headers state $("$work/version-probe"), the kit is $version"
  grep -q "PACKAGE_VERSION \"$version\"" "$package/uKvxCoreLibConfigVersion.cmake" ||
    fail "the CMake package is not version $version"
  local host refs stray
  for host in "$work/host-pkgconfig" "$work/examples-cmake/kvx-host"; do
    refs="$(readelf --wide --dyn-syms "$host" | grep -o -E 'KVX?_[A-Za-z]+(@[A-Za-z0-9_.]+)?' | sort -u)"
    [ -n "$refs" ] || fail "$host refers to no export"
    stray="$(grep -v '@UKVXCORELIB_1$' <<< "$refs" || true)"
    [ -z "$stray" ] || fail "$host refers to exports without the version UKVXCORELIB_1: $stray"
  done
}

# kit_run_hosts WORK CLIP: both hosts play CLIP (one colour, 0xC83214) through the negative
# effect; the snapshot shows its negative, and the library prints nothing of its own.
kit_run_hosts() {
  local work="$1" clip="$2" host point x y got
  local ppmHeader
  ppmHeader=$(printf 'P6\n320 240\n255\n' | wc -c)
  for host in "$work/host-pkgconfig" "$work/examples-cmake/kvx-host"; do
    rm -f "$work/snapshot.ppm"
    "$host" "$clip" "$work/snapshot.ppm" > "$work/host.log" 2> "$work/host.err" ||
      fail "$host: $(cat "$work/host.log" "$work/host.err")"
    [ ! -s "$work/host.err" ] || fail "the library is not silent without KVX_DEBUG: $(cat "$work/host.err")"
    [ "$(head -c "$ppmHeader" "$work/snapshot.ppm")" = "$(printf 'P6\n320 240\n255\n')" ] || fail "$host: PPM header"
    for point in "160 120" "5 5" "314 234"; do
      read -r x y <<< "$point"
      got="$(pixel "$work/snapshot.ppm" "$x" "$y" 320 3 "$ppmHeader")"
      near "$got" "55 205 235" 12 || fail "$host: pixel $x,$y is $got, not the clip's negative (55 205 235)"
    done
  done
}

# kit_check_logo WORK: no source and no Logo.jpg beside the host: the camera shows the logo
# installed with the library.
kit_check_logo() {
  local work="$1" check x y b g r got
  "$work/logo-probe" "$work/logo.bgrx" 2> "$work/logo.err" || fail "logo-probe: $(cat "$work/logo.err")"
  [ ! -s "$work/logo.err" ] || fail "the library is not silent without KVX_DEBUG: $(cat "$work/logo.err")"
  for check in "160 120 30 140 250" "5 5 48 32 24" "228 120 170 150 0"; do # x y B G R
    read -r x y b g r <<< "$check"
    got="$(pixel "$work/logo.bgrx" "$x" "$y" 320 4 0)"
    near "$got" "$b $g $r" 20 || fail "logo pixel $x,$y is $got (B G R), expected $b $g $r"
  done
}
