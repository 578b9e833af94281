# Shared set-up for run.sh and test.sh: Debian packages, configure, build.
# Sourced, not run. Installs what is missing when run as root; otherwise
# prints the apt-get line and stops.

ips_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What building and running quillon and brandle needs (./run.sh, the install),
# and what the tests add: the test framework, the benchmarks' library, the
# compiler of the fuzz targets and the real terminal, serial peers and locales
# the tests run them in.
ips_run_packages=(g++ cmake ninja-build pkg-config libncurses-dev)
ips_test_packages=("${ips_run_packages[@]}" libgtest-dev libgmock-dev libbenchmark-dev clang tmux socat
  python3 locales)
# The benchmarks' own library, for builds with -DIPS_BENCH=ON.
ips_bench_packages=("${ips_run_packages[@]}" libbenchmark-dev)
# The page (web/): emscripten, the PC font, and the browser that tests it.
# Node.js and npm come with Debian's nodejs and npm where no node is there yet.
ips_web_packages=(emscripten fonts-pc chromium)
command -v node >/dev/null 2>&1 || ips_web_packages+=(nodejs)
command -v npm >/dev/null 2>&1 || ips_web_packages+=(npm)

ips_need_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null || {
      echo "apt-get could not install: ${missing[*]}" >&2
      exit 1
    }
  else
    echo "These Debian packages are missing; install them and run this again:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

# ips_build DIR [cmake options...]: configure and build into DIR.
ips_build() {
  local dir=$1
  shift
  cmake -S "$ips_root" -B "$dir" -G Ninja "$@" >/dev/null || exit 1
  cmake --build "$dir" || exit 1
}

# ips_build_page RUN_DIR: builds the page (web/) with emscripten into
# build-web/page, its drive seeded from RUN_DIR, a native build's run
# directory (the native brandle compiles the kernels).
ips_build_page() {
  # Debian's emscripten finds its JavaScript modules (acorn) where Debian puts them.
  export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
  emcmake cmake -S "$ips_root" -B "$ips_root/build-web" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DIPS_RUN_DIR="$1" >/dev/null || exit 1
  cmake --build "$ips_root/build-web" || exit 1
}
