#!/usr/bin/env bats
# kymf's reading commands on http(s) URLs of the local test servers: the same
# output, byte for byte, as for the archive on disk. Run by ctest with KYMF
# and SERVERS (the folder of tests/remote/servers.py) set.

load kymf_helpers

setup() {
  export no_proxy='*'
  field() { sed -E "s/.*\"$1\": \"?([^\",}]*).*/\1/" "$SERVERS/servers.json"; }
  www=$(field www)
  https="https://127.0.0.1:$(field https)"
  cacert=$(field ca)
  # WinHTTP adds no CA file (docs/windows.md): kymf.exe reads over HTTP.
  trusted=("--cacert" "$cacert")
  base=$https
  if [ "${KYMF_PLATFORM:-}" = windows ]; then
    trusted=()
    base="http://127.0.0.1:$(field http)"
  fi
  cd "$BATS_TEST_TMPDIR"
  mkdir -p in/levels in/sounds
  printf 'level one' > in/levels/1.map
  head -c 3000000 /dev/urandom > in/sounds/big.wav
  name="kymf-remote-$$-$RANDOM.kymf"
  (cd in && kymf -q create "$www/$name" .)
  url="$base/$name"
}

@test "list, cat, extract and verify of a URL say what they say of the file" {
  for command in "list -l" "list --json" "verify" "verify --json" "cat" "extract -C out"; do
    read -ra words <<< "$command"
    rm -rf out && mkdir out
    kymf "${words[@]}" "$www/$name" levels/1.map sounds/big.wav > disk.out 2> disk.err || true
    [ "${words[0]}" = extract ] && mv out disk-tree && mkdir out
    kymf "${words[@]}" "${trusted[@]}" "$url" levels/1.map sounds/big.wav > url.out 2> url.err ||
      true
    sed "s#$url#ARCHIVE#g" url.out > url.cut
    sed "s#$www/$name#ARCHIVE#g" disk.out > disk.cut
    echo "kymf $command"
    cmp disk.cut url.cut || { cat url.err; return 1; }
    [ "${words[0]}" != extract ] || diff -r disk-tree out
    rm -rf disk-tree
  done
}

@test "--path takes a URL; failures name the URL with its credentials hidden" {
  run kymf cat "${trusted[@]}" --path "$url" levels/1.map
  [ "$status" -eq 0 ]
  [ "$output" = "level one" ]
  run kymf list "${trusted[@]}" "${base/:\/\//://user:pw-secret@}/missing.kymf"
  [ "$status" -eq 1 ]
  [[ $output == *"://***@127.0.0.1:"*"/missing.kymf: not found on the server"* ]]
  [[ $output != *pw-secret* ]]
  run kymf list "$https/$name"
  [ "$status" -eq 1 ]
  [[ $output == *"secure connection failed"* ]]
  run kymf list "${trusted[@]}" --path "$base/missing.kymf"
  [ "$status" -eq 1 ]
  [[ $output == *"/missing.kymf: not found on the server"* ]]
  run kymf list --header "X-Other: 1" "$url"
  [ "$status" -eq 2 ]
}

@test "no command shows the password of a URL, however it is written" {
  local secret command
  for secret in 'pw-secret' 'pw/sec#ret' 'pw%2Fsecret'; do
    local with="http://user:$secret@127.0.0.1:$(field http)"
    for command in "list $with/missing.kymf" "cat $with/$name no-such-entry" \
      "extract -C . $with/$name no-such-entry" "delete $with/$name x" \
      "add $with/$name in/levels/1.map" "rename $with/$name a b" "create $with/new.kymf in" \
      "create new.kymf $with/$name" "resources $with/m.exe" "verify $with/missing.kymf" \
      "list --path $with/missing.kymf"; do
      read -ra words <<< "$command"
      run kymf "${words[@]}"
      echo "kymf $command: $output"
      [ "$status" -ne 0 ]
      [[ $output == *"://***@127.0.0.1:"* ]]
      [[ $output != *"${secret:0:4}"* ]]
    done
  done
}

@test "credentials from RXMFILES_HTTP_CREDENTIALS or a netrc file, never on the command line" {
  cp "$www/$name" "$www/basic-$name"
  [ "${KYMF_PLATFORM:-}" != windows ] || skip "WinHTTP reads no netrc file"
  run kymf list "${trusted[@]}" "$base/basic/basic-$name"
  [ "$status" -eq 1 ]
  [[ $output == *"access refused"* ]]
  RXMFILES_HTTP_CREDENTIALS='alice:s3/cr#et' run kymf list "${trusted[@]}" "$base/basic/basic-$name"
  [ "$status" -eq 0 ]
  [[ $output == *levels/1.map* ]]
  printf 'machine 127.0.0.1 login alice password s3/cr#et\n' > netrc
  run kymf list "${trusted[@]}" --netrc-file netrc "$base/basic/basic-$name"
  [ "$status" -eq 0 ]
  [[ $output == *levels/1.map* ]]
}

@test "a slow server fails within --timeout, saying so; a failed read names the cause" {
  local proxy="http://127.0.0.1:$(field proxy)"
  # WinHTTP bounds each wait, not the head as a whole (docs/windows.md): there
  # the body trickles instead.
  local slow=headstall
  [ "${KYMF_PLATFORM:-}" != windows ] || slow=trickle
  SECONDS=0
  run kymf list --timeout 2 "$proxy/f/$slow-$$-$RANDOM/$slow/$name"
  [ "$status" -eq 1 ]
  [[ $output == *"the server answered too slowly"* ]]
  [ "$SECONDS" -lt 10 ]
  local command
  for command in cat "extract -C out"; do
    read -ra words <<< "$command"
    rm -rf out && mkdir out
    # cat's bytes before the failure are not the message.
    local code=0
    kymf "${words[@]}" "$proxy/f/redirect-$$-$RANDOM/redirect+2/$name" sounds/big.wav \
      > /dev/null 2> err || code=$?
    echo "kymf $command: $code: $(cat err)"
    [ "$code" -eq 1 ]
    [[ $(cat err) == *"sounds/big.wav: "*"HTTP 302"*"only the opening request may be redirected"* ]]
  done
}

@test "a mounted URL whose read fails gives EIO, and its log names the file and the reason" {
  posix_only "Windows has no FUSE"
  run kymf mount "$BATS_TEST_TMPDIR/none.kymf" "$BATS_TEST_TMPDIR/none"
  [[ $output != *"mounting is not available here"* ]] || skip "${output#kymf: }"
  mkdir mnt
  # Every request after the opening is redirected: only what the opening
  # read (the directory, the small file) can be served.
  "$KYMF" mount -f "http://127.0.0.1:$(field proxy)/f/mount-$$-$RANDOM/redirect+2/$name" mnt \
    3>&- 2> served.err &
  local server=$!
  eventually 'mountpoint -q mnt'
  local small code=0
  small=$(cat mnt/levels/1.map) || true
  cat mnt/sounds/big.wav > /dev/null 2> cat.err || code=$?
  fusermount3 -u mnt
  wait "$server"
  echo "small: $small; cat: $code: $(cat cat.err); log: $(cat served.err)"
  [ "$small" = "level one" ]
  [ "$code" -ne 0 ]
  [[ $(cat cat.err) == *"Input/output error"* ]]
  grep -q "^kymf: sounds/big.wav: http://127.0.0.1:[0-9]*/f/mount-.*/$name: .*HTTP 302.*only the \
opening request may be redirected" served.err
}

@test "a mounted URL shows no password in /proc/mounts, nor in the server's arguments" {
  posix_only "Windows has no FUSE"
  run kymf mount "$BATS_TEST_TMPDIR/none.kymf" "$BATS_TEST_TMPDIR/none"
  [[ $output != *"mounting is not available here"* ]] || skip "${output#kymf: }"
  mkdir mnt
  kymf mount "${trusted[@]}" "${base/:\/\//://user:pw-secret@}/$name" mnt
  [ "$(cat mnt/levels/1.map)" = "level one" ]
  local mounts arguments
  mounts=$(grep " $PWD/mnt " /proc/mounts)
  arguments=$(ps -eo args | grep "kymf mount" | grep -v grep)
  fusermount3 -u mnt
  echo "mounts: $mounts; ps: $arguments"
  [[ $mounts == *"://***@127.0.0.1:"* ]]
  [[ $mounts != *pw-secret* ]]
  [[ $arguments == *"://***"* ]]
  [[ $arguments != *pw-secret* ]]
}

@test "a URL's sums file (URL.sha256) is fetched: a damaged copy is named, a missing one said" {
  kymf -q sums "$www/$name"
  run kymf verify "${trusted[@]}" "$url"
  [[ $status -eq 0 && $output == *"every one's bytes match its sum"* ]]
  start=$(kymf list -l --no-header "$www/$name" levels/1.map | awk '{print $2}')
  printf 'L' | dd of="$www/$name" bs=1 seek="$start" conv=notrunc 2>/dev/null  # damage in place
  run kymf verify "${trusted[@]}" "$url"
  [[ $status -eq 1 && $output == *"levels/1.map: damaged: its bytes do not match its sum"* ]]
  run kymf cat --check "${trusted[@]}" "$url" levels/1.map
  [[ $status -eq 1 && $output == *"levels/1.map: damaged"* && $output != *"level one"* ]]
  kymf cat --check "${trusted[@]}" "$url" sounds/big.wav | cmp - in/sounds/big.wav
  rm "$www/$name.sha256"
  run kymf verify "${trusted[@]}" "$url"
  [[ $status -eq 0 && $output == *"data not checked: no sums file"* ]]
}

@test "a set over the network: volumes 2, 3, ... probed up to a 404, read as on disk" {
  mkdir parts
  for i in 1 2 3 4 5; do head -c 400000 /dev/urandom > "parts/p$i"; done
  local set="kymf-set-$$-$RANDOM"
  kymf -q create --split 1M "$www/$set.kymf" parts
  [ -e "$www/$set.3.kymf" ] && [ ! -e "$www/$set.4.kymf" ]
  for command in "list" "verify" "cat parts/p1 parts/p5" "cat --path"; do
    read -ra words <<< "$command"
    kymf "${words[@]}" "$www/$set.kymf" parts/p5 > disk.out 2>&1 || true
    kymf "${words[0]}" "${trusted[@]}" "${words[@]:1}" "$base/$set.kymf" parts/p5 > url.out 2>&1 ||
      true
    echo "kymf $command"
    cmp <(sed "s#$www/##g" disk.out) <(sed "s#$base/##g" url.out)
  done
  kymf cat "${trusted[@]}" "$base/$set.kymf?unused=1.2" parts/p5 | cmp - parts/p5
  mkdir out
  kymf extract -q "${trusted[@]}" "$base/$set.kymf" -C out
  diff -r parts out/parts
  rm "$www/$set.3.kymf"  # a 404 ends the set
  run kymf list "${trusted[@]}" "$base/$set.kymf"
  [[ $status -eq 0 && ${#lines[@]} -eq 4 ]]
}

@test "libcurl is loaded by the first URL read, never by a command on files alone" {
  posix_only "the dynamic loader's LD_DEBUG is glibc's"
  LD_DEBUG=libs kymf list "$www/$name" > /dev/null 2> disk.debug
  LD_DEBUG=libs kymf list "${trusted[@]}" "$url" > /dev/null 2> url.debug
  ! grep -q "libcurl" disk.debug
  grep -q "calling init: .*libcurl" url.debug
}

@test "without a working libcurl a URL cannot be opened, at once, and a file still can" {
  posix_only "libcurl is loaded only by the POSIX builds"
  mkdir fake
  lib=$(ldconfig -p | awk '/libz\.so\.1 / { print $NF; exit }')
  [ -n "$lib" ]
  cp "$lib" fake/libcurl.so.4
  LD_LIBRARY_PATH=$PWD/fake run kymf list "${trusted[@]}" "$url"
  [ "$status" -ne 0 ]
  [[ "$output" == *"cannot be opened (libcurl could not be loaded: libcurl.so.4 has no curl_global_init: not libcurl)"* ]]
  LD_LIBRARY_PATH=$PWD/fake run kymf list "$www/$name"
  [ "$status" -eq 0 ]
  [[ "$output" == *"levels/1.map"* ]]
}
