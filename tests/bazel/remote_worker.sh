# shellcheck shell=bash
# Bazel's test remote worker (a Remote Execution API service: cache and execution), built from
# the sources in Debian's bazel-bootstrap-source with javac against Bazel's server jar, which
# holds everything it needs. Sourced by tests/bazel_remote_test.sh and bench/bazel.

# remote_worker_found: whether java, javac and the worker's sources are here; sets
# remote_worker_sources and remote_worker_jar.
remote_worker_found() {
  command -v java >/dev/null && command -v javac >/dev/null || return 1
  remote_worker_sources=$(dpkg -L bazel-bootstrap-source 2>/dev/null | grep '/src/tools/remote/src/main/java$' | head -1 || true)
  remote_worker_jar=$(dpkg -L bazel-bootstrap-data 2>/dev/null | grep '/A-server\.jar$' | head -1 || true)
  [ -d "$remote_worker_sources" ] && [ -f "$remote_worker_jar" ]
}

# remote_worker_start DIR: builds the worker in DIR (an absolute path), bound to 127.0.0.1
# alone, and starts it on a free port with its CAS and work folders in DIR; sets
# remote_worker_pid (the caller stops it: kill, then wait) and remote_worker_port. Its messages
# go to DIR/log. Returns 1, saying why, if it cannot.
remote_worker_start() {
  local dir=$1 main candidate cached
  remote_worker_found || { echo "the remote worker's sources, java or javac are missing"; return 1; }
  mkdir -p "$dir/cas" "$dir/work"
  cp -R "$remote_worker_sources/com" "$dir/"
  chmod -R u+w "$dir/com"
  # As shipped it listens on every interface.
  main=$dir/com/google/devtools/build/remote/worker/RemoteWorker.java
  sed -i 's/NettyServerBuilder\.forPort(workerOptions\.listenPort)/NettyServerBuilder.forAddress(new java.net.InetSocketAddress("127.0.0.1", workerOptions.listenPort))/' "$main"
  if ! grep -q 'forAddress(new java.net.InetSocketAddress("127.0.0.1"' "$main" || grep -q 'forPort(' "$main"; then
    echo "the remote worker could not be bound to 127.0.0.1"; return 1
  fi
  # With RECPACK_REMOTE_WORKER_CACHE (a folder the machine keeps, as CI's), the classes compiled
  # once for these sources and this jar are taken from there.
  cached=
  if [ -n "${RECPACK_REMOTE_WORKER_CACHE:-}" ]; then
    cached=$RECPACK_REMOTE_WORKER_CACHE/$( (dpkg-query -W -f '${Version}' bazel-bootstrap-source bazel-bootstrap-data
      cat "$main" "$remote_worker_jar") | sha256sum | cut -c1-16)
  fi
  if [ -n "$cached" ] && [ -d "$cached/classes" ]; then
    cp -R "$cached/classes" "$dir/classes"
  else
    # shellcheck disable=SC2046  # the sources' names hold no spaces
    (cd "$dir" && javac -nowarn -encoding UTF-8 -d classes -cp "$remote_worker_jar" $(find com -name '*.java')) >"$dir/log" 2>&1 ||
      { cat "$dir/log"; echo "javac failed on the remote worker"; return 1; }
    if [ -n "$cached" ]; then
      # Put in place whole, or not at all.
      { mkdir -p "$cached.$$" && cp -R "$dir/classes" "$cached.$$/" && mv -T "$cached.$$" "$cached"; } 2>/dev/null ||
        rm -rf "$cached.$$"
    fi
  fi
  remote_worker_pid=
  remote_worker_port=
  for candidate in $(shuf -i 20000-60000 -n 20); do
    rm -f "$dir/pid"
    java -cp "$dir/classes:$remote_worker_jar" com.google.devtools.build.remote.worker.RemoteWorker \
      --listen_port="$candidate" --work_path="$dir/work" --cas_path="$dir/cas" --pid_file="$dir/pid" --jobs=2 \
      >"$dir/log" 2>&1 &
    remote_worker_pid=$!
    # It writes its PID file once it listens; a port taken ends it.
    while [ ! -s "$dir/pid" ] && kill -0 "$remote_worker_pid" 2>/dev/null; do sleep 0.1; done
    if [ -s "$dir/pid" ] && kill -0 "$remote_worker_pid" 2>/dev/null; then
      remote_worker_port=$candidate
      break
    fi
    kill "$remote_worker_pid" 2>/dev/null || true
    wait "$remote_worker_pid" 2>/dev/null || true
    remote_worker_pid=
  done
  [ -n "$remote_worker_port" ] || { cat "$dir/log"; echo "the remote worker found no free port"; return 1; }
  [ "$(cat "$dir/pid")" = "$remote_worker_pid" ] ||
    { echo "the remote worker's PID file holds $(cat "$dir/pid"), not $remote_worker_pid"; return 1; }
}
