#!/usr/bin/env python3
"""clang-tidy over the sources of a compile commands file, two at a time, skipping a source
whose exact inputs passed before on this machine.

    clang_tidy_cached.py CACHE_FOLDER BUILD_FOLDER PATH_REGEX [CLANG_TIDY_ARGUMENT...]

A source passes when clang-tidy exits 0 for it. Its key is a hash of everything its result
depends on: clang-tidy's version, .clang-tidy, the extra arguments, the source's compile
command and its preprocessed text (which holds every header it includes), with the checkout's
path taken out of both, as each clean clone has its own. A key that passed is
kept as an empty file in CACHE_FOLDER; a source that fails is never kept, and is checked again
on every run. Prints what clang-tidy said of each source that failed; exits 1 if any did.
"""

import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys


def preprocessed(entry):
    """The compile command with -E in place of -c and without its outputs; its output."""
    arguments = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    kept = []
    skip = False
    for argument in arguments:
        if skip:
            skip = False
            continue
        if argument in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if argument in ("-c", "-MD", "-MMD"):
            continue
        kept.append(argument)
    result = subprocess.run(kept + ["-E"], cwd=entry["directory"], capture_output=True, check=False)
    # A source that does not preprocess gets a key of its own each time: it is never skipped.
    return result.stdout if result.returncode == 0 else os.urandom(32)


def main():
    # Run from the checkout's root, where .clang-tidy is.
    cache, build, pattern, extra = sys.argv[1], sys.argv[2], re.compile(sys.argv[3]), sys.argv[4:]
    os.makedirs(cache, exist_ok=True)
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as commands:
        entries = [entry for entry in json.load(commands) if pattern.search(entry["file"])]
    common = hashlib.sha256()
    common.update(subprocess.run(["clang-tidy", "--version"], capture_output=True, check=True).stdout)
    with open(".clang-tidy", "rb") as config:
        common.update(config.read())
    common.update("\0".join(extra).encode())

    root = os.getcwd().encode()

    def check(entry):
        key = common.copy()
        key.update(json.dumps(entry, sort_keys=True).encode().replace(root, b"<root>"))
        key.update(preprocessed(entry).replace(root, b"<root>"))
        kept = os.path.join(cache, key.hexdigest())
        if os.path.exists(kept):
            return entry["file"], True, None
        result = subprocess.run(["clang-tidy", "-p", build, "--quiet", *extra, entry["file"]],
                                capture_output=True, text=True, check=False)
        if result.returncode == 0:
            open(kept, "wb").close()
            return entry["file"], False, None
        return entry["file"], False, result.stdout + result.stderr

    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        results = list(pool.map(check, entries))
    failed = [(name, said) for name, _, said in results if said is not None]
    for name, said in failed:
        print(f"== {name}\n{said}", end="")
    skipped = sum(1 for _, was_kept, _ in results if was_kept)
    print(f"clang-tidy: {len(entries)} sources, {skipped} unchanged since they passed, {len(failed)} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
