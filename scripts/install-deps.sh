#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test and benchmark.
# Idempotent: when everything is already installed it prints nothing and changes nothing.
set -euo pipefail

PACKAGES=(
  # toolchain (clang and its sanitizer and libFuzzer runtimes for the second
  # compiler check and scripts/fuzz.sh)
  build-essential cmake pkg-config git ccache clang libclang-rt-14-dev
  # faster builds: Ninja, and lld to link the test programs
  ninja-build lld
  # the profiler that lists what the start runs (scripts/startup-order.sh)
  valgrind
  # local store, detail JSON, Unicode
  libsqlite3-dev libjsoncpp-dev libsimdjson-dev libicu-dev
  # workbook packages and XML parts (ISA-L streams the large parts), photos
  libtinyxml2-dev libminizip-dev zlib1g-dev libdeflate-dev libisal-dev libstb-dev
  # the allocator of the application and the benchmarks
  libjemalloc-dev
  # phone number formatting of the old engine
  libphonenumber-dev
  # the interface (Qt 6 Widgets; QtNetwork for the running-instance hand-over)
  qt6-base-dev
  # fontconfig, whose configuration the executable loads while Qt starts
  libfontconfig-dev
  # emoji in names (a colour emoji font for Qt to fall back on)
  fonts-noto-color-emoji
  # Chinese and Japanese glyphs for the old version's translated help pages
  fonts-wqy-microhei
  # tests and benchmarks; a virtual display for the executable's own test
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
  # the desktop screenshot run (scripts/desktop-shots.sh): a window manager,
  # keyboard input to the window, and the screen saved as PNG
  openbox xdotool imagemagick
  # the KContacts peer of bench/vcard_compare.sh (Qt 5, built as its own project)
  libkf5contacts-dev
  # cloud drive clients (HTTP over TLS; SHA-256 and random bytes of the sign-in)
  libcurl4-openssl-dev libssl-dev
  # independent readers and writers used by the format tests
  python3 python3-xlrd python3-xlwt python3-openpyxl python3-pil python3-vobject libreoffice-calc-nogui
  # the zip reader that opens the old version's password archives in its tests
  unzip
  # programs that share the device contact store's address-book folders
  # (khard; vdirsyncer syncing them with a Radicale CardDAV server)
  khard vdirsyncer radicale
  # the desktop's notifications (backup reminders of the old version)
  libnotify-bin
  # the desktop keyring that keeps passwords and sign-in tokens (Secret
  # Service), and a keyring daemon its test runs in a private session bus
  libsecret-1-dev gnome-keyring dbus-daemon
  # a real browser for the Wi-Fi upload page's test
  chromium chromium-driver python3-selenium
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
