#!/usr/bin/env bash
# Run by ctest (see CMakeLists.txt beside this file, which sets the QOB_* variables).
set -euo pipefail

source "$(dirname "$0")/../support/script_test.sh" "install test"

prefix=$work/prefix
if ! "$QOB_CMAKE" --install "$QOB_BUILD_DIR" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  fail "cmake --install failed; build every target first (cmake --build $QOB_BUILD_DIR)"
fi

# Programs see the driver through the access layer and the driver's configuration
# headers only: nothing installed may need the generated or RPC headers.
if leaks=$(grep -rlE '#include [<"](grpcpp/|grpc/|google/protobuf/|odbc\.)' "$prefix/include"); then
  fail "installed headers include RPC or generated headers: $leaks"
fi

sanitize_flags=()
if [[ -n ${QOB_SANITIZE:-} ]]; then
  sanitize_flags=("-fsanitize=$QOB_SANITIZE" -fno-omit-frame-pointer)
fi

# 1. A CMake project: find_package(qob CONFIG) and qob::driver.
cmake_build=$work/cmake-consumer
"$QOB_CMAKE" -S "$QOB_EXAMPLES_DIR" -B "$cmake_build" -G "$QOB_GENERATOR" \
  -DCMAKE_MAKE_PROGRAM="$QOB_MAKE_PROGRAM" -DCMAKE_CXX_COMPILER="$QOB_CXX" \
  -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="${sanitize_flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${sanitize_flags[*]}" \
  >"$work/consumer-configure.log" 2>&1 || { cat "$work/consumer-configure.log" >&2; fail "consumer configure failed"; }
found=$(sed -n 's/^qob_DIR:PATH=//p' "$cmake_build/CMakeCache.txt")
[[ $found == "$prefix"/* ]] || fail "find_package(qob) found $found, not the package in $prefix"
grep -qF "set(PACKAGE_VERSION \"$QOB_VERSION\")" "$found/qobConfigVersion.cmake" ||
  fail "the installed package's version file does not give $QOB_VERSION"
"$QOB_CMAKE" --build "$cmake_build" >"$work/consumer-build.log" 2>&1 ||
  { cat "$work/consumer-build.log" >&2; fail "consumer build failed"; }

# 2. The same program built with a compiler line from pkg-config.
pc_file=$(find "$prefix" -name qob.pc -print -quit)
[[ -n $pc_file ]] || fail "no qob.pc installed"
export PKG_CONFIG_PATH=$(dirname "$pc_file")
pc_version=$("$QOB_PKG_CONFIG" --modversion qob)
[[ $pc_version == "$QOB_VERSION" ]] || fail "qob.pc gives version $pc_version, not $QOB_VERSION"
# Word splitting of the pkg-config output is what a makefile would do too.
# shellcheck disable=SC2046
"$QOB_CXX" -std=c++20 "${sanitize_flags[@]}" "$QOB_EXAMPLES_DIR/quickstart.cc" \
  $("$QOB_PKG_CONFIG" --cflags qob) $("$QOB_PKG_CONFIG" --static --libs qob) \
  -o "$work/quickstart-pc" >"$work/pc-build.log" 2>&1 ||
  { cat "$work/pc-build.log" >&2; fail "build with pkg-config failed"; }

# 3. Both programs against the installed qob-server.
head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$work/pw"
start_qob_server "$prefix/bin/qob-server" "$work" system "$work/pw"

expected=$'1\tapple\t0.5\n2\tpear\tNULL\n3\tquince\t2.25'
QOB_DSN="system:$(cat "$work/pw")@tcp(127.0.0.1:$port)/master"
export QOB_DSN
for program in "$cmake_build/quickstart" "$work/quickstart-pc"; do
  status=0
  "$program" </dev/null >"$work/out" 2>"$work/err" || status=$?
  if [[ $status != 0 || $(cat "$work/out") != "$expected" || -s $work/err ]]; then
    echo "--- $program exited $status; stdout:" >&2; cat "$work/out" >&2
    echo "--- stderr:" >&2; cat "$work/err" >&2
    fail "$program did not print the expected rows"
  fi
done

status=0
stop_qob_server || status=$?
[[ $status == 0 ]] || { cat "$work/server.err" >&2; fail "qob-server exited $status on SIGTERM"; }
echo "install test: find_package and pkg-config consumers ran against qob-server"
