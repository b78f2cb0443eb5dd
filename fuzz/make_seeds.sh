#!/usr/bin/env bash
# Remakes the seed corpora in fuzz/corpus/ from the demo and test sources, with the project's
# packers (from a build folder, default build/debug) and Info-ZIP `zip -P`. The seeds are kept
# in the tree; run this only when a format changes.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/debug}"
packer="$build/tools/archive_packer/archive_packer"
bundler="$build/tools/bundle_packer/bundle_packer"
key="$(grep -o 'GAME_BUNDLE_KEY "[^"]*"' CMakeLists.txt | sed 's/.*"\(.*\)"/\1/')"
c=fuzz/corpus
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
rm -rf "$c"
mkdir -p "$c"/{zip_reader,script_archive,config_archive,bundle_raw,bundle_sealed,node_format,json_records,manifest,unzip,prefs,http_address,ragdoll_asset,package_name,png}

# Flag byte, then the file.
flagged() { { printf "\\x$(printf %02x "$1")"; cat "$2"; } > "$3"; }

"$packer" luas demo/scripts "$c/script_archive/demo_luas.zip" --password=fuzz-luas-pw
"$packer" luas tests/scenarios/fixtures/raising_init "$c/script_archive/plain_luas.zip" --password=
"$packer" cfg demo/config "$c/config_archive/demo_cfg.zip" --password=fuzz-cfg-pw

mkdir -p "$tmp/z/Luas/sub" "$tmp/z/empty"
printf 'print("a")\n' > "$tmp/z/Luas/a.lua"
printf '\xef\xbb\xbfreturn 1\n' > "$tmp/z/Luas/sub/b.lua"
printf '{"t":1}' > "$tmp/z/t.json"
(cd "$tmp/z" && zip -qr -X "$tmp/plain.zip" . && zip -qr -X -P fuzz-pw "$tmp/classic.zip" . && zip -qr -X -0 "$tmp/stored.zip" .)
flagged 0 "$tmp/plain.zip" "$c/zip_reader/plain"
flagged 1 "$tmp/classic.zip" "$c/zip_reader/classic"
flagged 0 "$tmp/stored.zip" "$c/zip_reader/stored"
flagged 1 "$c/script_archive/demo_luas.zip" "$c/zip_reader/luas"
flagged 0 "$tmp/plain.zip" "$c/unzip/plain"
flagged 1 "$tmp/classic.zip" "$c/unzip/classic"
(cd "$tmp/z" && zip -q -X "$tmp/dots.zip" ./t.json Luas/a.lua && printf 'x' > dot && zip -q -X "$tmp/dots.zip" dot \
  && printf '@ dot\n@=../escape\n' | zipnote -w "$tmp/dots.zip" 2>/dev/null || true)
flagged 0 "$tmp/dots.zip" "$c/unzip/names"

GAME_BUNDLE_KEY="$key" "$bundler" --sources tests/engine/assets/bundles --out "$tmp/bundles" >/dev/null
for f in "$tmp"/bundles/*.ab "$tmp"/bundles/StreamingAssets; do
  [ -f "$f" ] && cp "$f" "$c/bundle_raw/$(basename "$f")"
done

# Bundle bodies: u32 count, then per asset path, name, type and payload, each u32-length-prefixed.
python3 - "$c" <<'PY'
import json, struct, sys
c = sys.argv[1]
def blob(b): return struct.pack('<I', len(b)) + b
def body(assets): return struct.pack('<I', len(assets)) + b''.join(blob(p.encode()) + blob(n.encode()) + blob(t.encode()) + blob(d) for p, n, t, d in assets)
hero = json.load(open('tests/engine/assets/bundles/hero.bundle.json'))
node = json.dumps(hero['assets'][1]['node']).encode()
curve = json.dumps(hero['assets'][0]['data']).encode()
selfref = json.dumps({"name": "A", "components": [{"type": "NamedNodeTable", "fields": {"entries": [
    {"key": "Self", "value": {"asset": "a.ab:A"}}, {"key": "Other", "value": {"asset": "b.ab:A"}}]}}]}).encode()
manifest = json.dumps({"bundles": [{"name": "hero.ab", "dependencies": ["common.ab"]}, {"name": "common.ab"}]}).encode()
seeds = {
  'templates': (0, [('Assets/Hero', 'Hero', 'GameObject', node), ('Assets/FlyCurve', 'FlyCurve', 'AnimationCurve', curve)]),
  'loop': (2, [('Assets/A', 'A', 'GameObject', selfref)]),
  'manifest': (0, [('AssetBundleManifest', 'AssetBundleManifest', 'AssetBundleManifest', manifest), ('t', 'notes', 'TextAsset', b'text')]),
  'scene': (1, [('Assets/Scenes/S', 'S', 'Scene', b'{"name": "S", "roots": []}')]),
}
for name, (flags, assets) in seeds.items():
    open(f'{c}/bundle_sealed/{name}', 'wb').write(bytes([flags]) + body(assets))
open(f'{c}/node_format/hero.json', 'wb').write(node)
open(f'{c}/node_format/selfref.json', 'wb').write(selfref)
scene = json.load(open('demo/scenes/Init.scene.json'))
for i, root in enumerate(scene.get('roots', [])[:3]):
    open(f'{c}/node_format/demo_root{i}.json', 'wb').write(json.dumps(root).encode())
open(f'{c}/node_format/layers.json', 'wb').write(b'{"name":"L","layer":31,"rotation":[0,0,0,1],"scale":[1,1,1],"children":[{"layer":4294967297}]}')
open(f'{c}/manifest/manifest.json', 'wb').write(manifest)
open(f'{c}/json_records/resver.json', 'wb').write(b'{"name":"base","code":3,"channelId":7}')
open(f'{c}/json_records/local.json', 'wb').write(b'{"resVer":{"name":"hot","code":12}}')
open(f'{c}/json_records/server_data.json', 'wb').write(b'{"gate_ip":"127.0.0.1:1","log_ip":"127.0.0.1:2","res_ip":"r","is_house":0,"ani_addiction":1,"download_url":"http://d/x","hot_update":{"version":"1.0.1"},"hot_update_version":[],"need_update_version":{"a":"b"},"user_debug_list":[1,2]}')
for name, text in [('plain', b'http://127.0.0.1:8080/echo?a=1&b=2'), ('escapes', 'https://host.example/path with space/\u4e2d?q=%41'.encode()),
                   ('userinfo', b'http://user:pw@127.0.0.1/x#frag'), ('file', b'file:///etc/passwd')]:
    open(f'{c}/http_address/{name}', 'wb').write(text)
open(f'{c}/json_records/everything.json', 'wb').write(json.dumps({"resVer": {"name": "x", "code": 1}, "list": [1, 2, -3], "dict": {"a": ["b"]}, "note": None, "stamp": -9223372036854775808, "small": 65535, "rate": 0.1, "exact": 1e300, "flag": True, "extra": {"deep": [[[{"k": "v"}]]]}, "plain": [1, "2", None], "history": [{"resVer": {"code": 2.0}}]}).encode())
open(f'{c}/prefs/prefs.json', 'wb').write(b'{"eventtime": 7, "uid": "12345", "volume": 0.5, "name": "\\u00e9t\\u00e9"}')
open(f'{c}/prefs/empty.json', 'wb').write(b'{}')
for a in json.load(open('tests/combatants/bundles/ragdolls.bundle.json'))['assets']:
    if a['type'] == 'RagdollAsset':
        open(f"{c}/ragdoll_asset/{a['name'].lower()}.json", 'wb').write(json.dumps(a['data'], separators=(',', ':')).encode())
for name, text in [('plain', b'sub/data.zip'), ('parent', b'a/../../x'), ('backslash', b'a\\..\\x'), ('hash', b'a#b.zip')]:
    open(f'{c}/package_name/{name}', 'wb').write(text)
import struct, zlib
def png(w, h, colour_type, rows):
    chunk = lambda t, d: struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    raw = b''.join(b'\x00' + r for r in rows)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, colour_type, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
open(f'{c}/png/rgb.png', 'wb').write(png(3, 2, 2, [bytes(range(9)), bytes(range(9, 18))]))
open(f'{c}/png/rgba.png', 'wb').write(png(2, 2, 6, [bytes([255, 0, 0, 255, 0, 255, 0, 128]), bytes(8)]))
open(f'{c}/png/grey.png', 'wb').write(png(4, 1, 0, [bytes([0, 64, 128, 255])]))
PY
du -sh "$c"
