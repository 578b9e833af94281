# Shared set-up for run.sh and test.sh: Debian packages, configure, build.
# Sourced, not run. Installs what is missing when run as root; otherwise
# prints the apt-get line and stops.

ips_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

ips_packages=(g++ make cmake ninja-build pkg-config libgtest-dev libgmock-dev
  libbenchmark-dev libncurses-dev clang tmux socat python3 locales)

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
