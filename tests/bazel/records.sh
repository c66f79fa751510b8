# shellcheck shell=bash
# The records of tests/bazel/workspace's //:records as the CMake-built recpack packs them, for
# the Bazel tests to compare theirs with, and how a build ran its record actions. Sourced; the
# caller defines fail MESSAGE.

# direct_records RECPACK WORKSPACE DIR: every record of //:records, packed by RECPACK into DIR.
direct_records() {
  local recpack=$1 workspace=$2 direct=$3 page package
  mkdir -p "$direct"
  (cd "$workspace" && "$recpack" -type midi -name "Song One" -midFile song.mid -o "$direct/song.rec")
  (cd "$workspace" && "$recpack" -type midi -name "" -midFile song.mid -o "$direct/nameless.rec")
  (cd "$workspace/sounds" && SOURCE_DATE_EPOCH=0 "$recpack" -type wave -file bell.wav -o "$direct/bell.sdb")
  (cd "$workspace/sounds" && SOURCE_DATE_EPOCH=1000000000 "$recpack" -type wave -file bell.wav -o "$direct/dated.sdb")
  (cd "$workspace" && "$recpack" -type midi -name "Café Olé" -midFile song.mid -o "$direct/cafe.rec")
  (cd "$workspace" && "$recpack" -type tips -content tip.html -next "naïve.html" -o "$direct/naive.rec")
  (cd "$workspace" && "$recpack" -type tips -content tip.html -next tip2.html -menu index.html -nav 1 -o "$direct/tip.rec")
  for page in a b; do
    (cd "$workspace" && "$recpack" -type tips -content pages/$page.html -status "Step; then the next" -done 1 \
      -o "$direct/$page.rec")
  done
  for package in x y; do
    (cd "$workspace" && "$recpack" -type midi -name a -midFile $package/a.mid -o "$direct/$package-a.rec")
  done
}

# same_records BAZEL_BIN DIR: fails unless every record in BAZEL_BIN equals its own in DIR.
same_records() {
  local bin=$1 direct=$2 pair
  for pair in song.rec:song.rec cafe.rec:cafe.rec naive.rec:naive.rec nameless.rec:nameless.rec bell.sdb:bell.sdb dated/bell.sdb:dated.sdb tip.rec:tip.rec \
              pages/a.rec:a.rec pages/b.rec:b.rec twins/x/a.rec:x-a.rec twins/y/a.rec:y-a.rec; do
    cmp "$bin/${pair%%:*}" "$direct/${pair#*:}" || fail "${pair%%:*} differs from the CMake-built recpack's"
  done
}

# spawns LOG: "MNEMONIC RUNNER CACHE-HIT" for each process in an execution log (JSON objects
# written one after another).
spawns() {
  python3 - "$1" <<'EOF'
import json, sys
text = open(sys.argv[1]).read()
decoder, at = json.JSONDecoder(), 0
while True:
    while at < len(text) and text[at].isspace():
        at += 1
    if at == len(text):
        break
    spawn, at = decoder.raw_decode(text, at)
    print(spawn.get("mnemonic", "-"), spawn.get("runner", "-").replace(" ", "_"), str(spawn.get("remoteCacheHit", False)).lower())
EOF
}
# record_runners LOG: each runner of the record actions in LOG, with its count.
record_runners() { spawns "$1" | awk '$1 == "RecpackRecord" { print $2, $3 }' | sort | uniq -c; }
