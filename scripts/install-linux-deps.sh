#!/usr/bin/env bash
# Installs what the Linux build, the rehearsal and its tests need (Debian 12, as root).
set -euo pipefail
need=(cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev p7zip-full libcurl4-openssl-dev libcpp-httplib-dev unixodbc-dev tdsodbc osslsigncode
  libkrb5-dev krb5-kdc krb5-admin-server krb5-user
  openssl libssl-dev ca-certificates)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
