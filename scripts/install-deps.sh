#!/usr/bin/env bash
# Installs everything PYRALO2 needs to build, run and test, from Debian 12 packages.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libfuzzer-14-dev
  qt6-base-dev qt6-serialport-dev libqt6svg6 qt6-qpa-plugins
  libqcustomplot-dev libudev-dev libhidapi-dev zlib1g-dev libsimpleini-dev libpugixml-dev
  libgtest-dev libbenchmark-dev
  python3 python3-xlrd python3-xlwt python3-openpyxl python3-xlsxwriter libfreexl-dev libreoffice-calc-nogui
  xvfb xauth hyperfine locales tzdata
  srecord  # srec_cat: independent S-record writer for the firmware image tests
  libzip-dev libcups2-dev cups cups-bsd printer-driver-cups-pdf  # calibration certificate: workbook, printing
  poppler-utils  # pdfinfo, pdftotext, pdffonts: read saved plots and the PDF/A certificate back in the tests
  libxml2-utils  # xmllint: validates the digital calibration certificate against its schema in the tests
  libqt6sql6-sqlite sqlite3 postgresql-15 postgresql-client-15 libqt6sql6-psql  # station records: local file, lab database
  libpq-dev  # libpq-fe.h: the lab push's COPY on the driver's connection (the library is the driver's)
  libsqlite3-dev valgrind  # sqlite3.h: pyralo2-cli's own identity/clock record the event without Qt, and the
                          # push that reads and notes rows with it on the driver's connection; bench_records; callgrind counts
  openbox xdotool wmctrl x11-utils  # real window frames: a window manager on Xvfb and tools to read them
  librsvg2-bin  # rsvg-convert: the application icon's PNG sizes from its SVG
  dpkg-dev debhelper lintian  # the Debian package (scripts/package.sh) and its check
  man-db desktop-file-utils appstream bash-completion  # the installed package's pages, menu entry, metadata, completion
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
