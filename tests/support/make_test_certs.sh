#!/bin/sh
# Writes a throw-away test CA and two server certificates it signed into the folder $1:
# ca.pem, cdn.pem/cdn.key (cdn.ferry.test) and wrong.pem/wrong.key (wrong.ferry.test).
set -eu
out=$1
mkdir -p "$out"
cd "$out"
curve="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1"
openssl req -x509 $curve -nodes -keyout ca.key -out ca.pem -days 3650 -subj "/CN=Ferry Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
for name in cdn wrong; do
  openssl req $curve -nodes -keyout "$name.key" -out "$name.csr" -subj "/CN=$name.ferry.test" 2>/dev/null
  printf 'subjectAltName=DNS:%s.ferry.test\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n' \
    "$name" > "$name.ext"
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
    -extfile "$name.ext" -out "$name.pem" 2>/dev/null
  rm -f "$name.csr" "$name.ext"
done
