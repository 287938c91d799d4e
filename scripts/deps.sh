#!/bin/sh
# Installs from Debian's packages what the build and the tests need, when it
# is missing. Safe to run again.
# ccache is left out: the build uses it when present, but a fresh machine
# starts with an empty cache, where it only adds work.
set -e
PKGS="cmake ninja-build g++ clang libclang-rt-14-dev clang-format libcrypt-dev libgtest-dev \
libgmock-dev libbenchmark-dev libevent-dev libfmt-dev pkg-config iproute2 procps socat \
util-linux openssl python3 python3-passlib python3-pexpect expect rsyslog telnet \
python3-pyasn1 python3-pysnmp4 snmpd snmp tzdata"
missing=""
for p in $PKGS; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    # Another package run (an unattended upgrade on a new machine) may hold
    # the package lock: wait for it rather than fail at once.
    lock="-o DPkg::Lock::Timeout=600"
    # shellcheck disable=SC2086
    apt-get $lock update -qq
    # shellcheck disable=SC2086
    apt-get $lock install -y -qq --no-install-recommends $missing >/dev/null
fi
