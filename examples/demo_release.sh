# The demo's release on loopback, shared by examples/demo.sh and examples/embed/run.sh (sourced):
# packs version 1 of the demo content into an app package and version 2 as a release, and serves
# the release with the development server until the sourcing script exits.
#
#   demo_release RUN PACK SERVER CODE_DIR
#     RUN       an empty working folder: settings, package, releases and logs go there
#     PACK      the ferry-pack executable;  SERVER  the ferry-devserver executable
#     CODE_DIR  the built demo code ("HotUpdate.dll" and its eight libraries)
#
# Afterwards: $RUN/demo-package.zip, $RUN/ferry_settings.json, the server on DEMO_PORT.

DEMO_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/demo" && pwd)

demo_release() {
  local run=$1 pack=$2 server=$3 code=$4
  local exe
  for exe in "$pack" "$server"; do
    [ -x "$exe" ] || { echo "demo: $exe is missing; build first" >&2; return 1; }
  done
  ls "$code"/*.dll > /dev/null 2>&1 || { echo "demo: no demo code in $code; build first" >&2; return 1; }

  # A free loopback port for the development server, known before packing (the addresses in the
  # release name it).
  DEMO_PORT=""
  local p
  for p in $(seq 18080 18180); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then DEMO_PORT=$p; break; fi
  done
  [ -n "$DEMO_PORT" ] || { echo "demo: no free port in 18080-18180" >&2; return 1; }

  # Deployment settings: the demo SDK's game id points at the development server.
  cat > "$run/ferry_settings.json" <<EOF
{
  "envInfos": [{"cgi": "demo-cgi", "host": "http://127.0.0.1:$DEMO_PORT", "secret": ""}],
  "envInfosBeifen": [{"cgi": "demo-cgi", "host": "http://127.0.0.1:$DEMO_PORT", "secret": ""}],
  "testHost": "http://127.0.0.1:$DEMO_PORT",
  "dnsQuerySchem": "http://127.0.0.1:$DEMO_PORT/resolve?name=",
  "zipPassword": "Demo#123",
  "maxParallelDownloads": 4
}
EOF
  sed "s/{PORT}/$DEMO_PORT/" "$DEMO_DIR/HttpDNSConfig.json" > "$run/HttpDNSConfig.json"

  # Content folders: the checked-in assets of each version, the launcher's art (the same in both;
  # the package ships it, the window shows it) and the built code module.
  local v
  for v in v1 v2; do
    mkdir -p "$run/content-$v/HotUpdateDlls" "$run/content-$v/UI"
    cp -r "$DEMO_DIR/content/$v/." "$run/content-$v/"
    cp "$DEMO_DIR/ui/"*.png "$run/content-$v/UI/"
    cp "$code/"*.dll "$run/content-$v/HotUpdateDlls/"
  done
  # Version 2 also brings a texture pack of a few megabytes (bytes that do not compress), so that
  # its download is long enough to watch on a slow server.
  mkdir -p "$run/content-v2/Textures"
  for v in 0 1 2 3; do head -c 1048576 /dev/urandom > "$run/content-v2/Textures/atlas$v.bin"; done

  local url="http://127.0.0.1:$DEMO_PORT/{0}"
  local common=(--settings "$run/ferry_settings.json" --download-url "$url" --download-url-backup "$url"
                --game-ver 1.0.0 --game-ver-code 100 --shop-ver 1 --quiet)
  echo "== packing version 1 into the app package"
  "$pack" --content "$run/content-v1" --out "$run/release-v1" "${common[@]}" \
    --package "$run/demo-package.zip" --package-asset NormalAsset --package-asset Config \
    --package-asset HotUpdateDlls --package-asset UI --httpdns "$run/HttpDNSConfig.json" --localization "$DEMO_DIR/localization" || return 1
  echo "== packing version 2 as the release"
  "$pack" --content "$run/content-v2" --out "$run/release-v2" --previous "$run/release-v1/HotUpdateConfig.json" \
    "${common[@]}" || return 1

  echo "== starting the development server on 127.0.0.1:$DEMO_PORT"
  "$server" --release "$run/release-v2" --port "$DEMO_PORT" --port-file "$run/port" --quiet > "$run/devserver.log" 2>&1 &
  DEMO_SERVER_PID=$!
  trap 'kill $DEMO_SERVER_PID 2>/dev/null || true' EXIT
  local _
  for _ in $(seq 100); do [ -s "$run/port" ] && break; sleep 0.1; done
  [ -s "$run/port" ] || { echo "demo: the development server did not start" >&2; cat "$run/devserver.log" >&2; return 1; }
}
