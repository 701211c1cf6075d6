#!/usr/bin/env bash
# Installs the Debian packages that are missing: by default only what the build of the
# command line and the desktop program needs (tools/demo.sh); the options add the rest.
# Usage: tools/install-deps.sh [--tests] [--gui-tests] [--cluster] [--bench] [--fuzz]
set -euo pipefail

packages=(cmake g++ make ninja-build pkg-config libpng-dev libwxgtk3.2-dev libnifti2-dev zlib1g-dev
  nlohmann-json3-dev libcli11-dev libssl-dev libdeflate-dev libismrmrd-dev libhdf5-dev
  libfftw3-dev libeigen3-dev)
# Text in figures and reports: FreeType and the DejaVu fonts.
packages+=(libfreetype-dev fonts-dejavu-core)
for arg in "$@"; do
  case "$arg" in
    # The test programs, the format check, and the tools the tests run beside cdi.
    --tests) packages+=(git clang-format libgtest-dev python3-nibabel snakemake ismrmrd-tools
      dcm2niix python3-pydicom python3-numpy python3-h5py) ;;
    # The GUI tests (one under a window manager, openbox), and a run's report drawn in a
    # real browser (chromium).
    --gui-tests) packages+=(xvfb xauth imagemagick xdotool x11-utils desktop-file-utils shared-mime-info
      openbox chromium) ;;
    --bench) packages+=(libbenchmark-dev libfftw3-dev python3-numpy python3-scipy python3-skimage) ;;
    --fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
    --cluster) packages+=(slurm-wlm munge) ;; # tools/slurm-test.sh: a one-node SLURM cluster
    *) echo "install-deps: unknown option $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
# Another install (a second test run, the desktop's updater) may hold the lock: wait for it.
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
