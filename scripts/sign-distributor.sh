#!/usr/bin/env bash
# Signs a distributor file: writes its text, a blank line and the Base64 RSA
# signature (PKCS #1 v1.5 over SHA-256) of that text, as the client verifies it.
#
#   scripts/sign-distributor.sh PRIVATE_KEY.pem UNSIGNED_FILE [SIGNED_FILE]
#
# SIGNED_FILE defaults to DISTRIBUTOR in the current folder. Line breaks at the
# end of UNSIGNED_FILE are not signed. The client accepts the file only when
# the signature verifies with the public key built into the program.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 PRIVATE_KEY.pem UNSIGNED_FILE [SIGNED_FILE]" >&2
  exit 2
fi
key="$1"
input="$2"
output="${3:-DISTRIBUTOR}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The signed text ends without a line break: the blank line that follows it
# separates it from the signature.
data="$(cat "$input")"
while [[ "$data" == *$'\r' || "$data" == *$'\n' ]]; do data="${data%?}"; done
printf '%s' "$data" >"$work/data"
if grep -q $'\r' "$work/data"; then eol=$'\r\n'; else eol=$'\n'; fi
if [ ! -s "$work/data" ]; then
  echo "$input is empty" >&2
  exit 1
fi

openssl dgst -sha256 -sign "$key" -out "$work/signature" "$work/data"
{
  cat "$work/data"
  printf '%s%s' "$eol" "$eol"
  base64 -w0 "$work/signature"
  printf '%s' "$eol"
} >"$work/signed"
mv "$work/signed" "$output"
echo "Signed $input into $output"
