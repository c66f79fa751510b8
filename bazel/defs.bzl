"""Bazel rules that pack records with recpack: one action per record, so that each record is
cached and can run remotely on its own.

    load("@recpack//bazel:defs.bzl", "recpack_record", "recpack_records")

    recpack_record(name = "song", type = "midi", src = "song.mid", song_name = "Song")
    recpack_record(name = "bell", type = "wave", src = "sounds/bell.wav")
    recpack_record(name = "tip", type = "tips", src = "tip.html", next = "tip2.html", nav = True)
    recpack_records(name = "sounds", type = "wave", srcs = glob(["sounds/*.wav"]))

What recpack would refuse (a song name over 248 bytes, a wave file name over 31 bytes, tips
strings over 65535 bytes together, an option of another type) fails when the build is
analysed, before any action runs.

Each record is one action of recpack-worker (worker.bzl) with the mnemonic RecpackRecord: on a
persistent worker or as a plain process as Bazel's strategy chooses, one cache key for all.
The recpack that packs comes from the toolchain //bazel:toolchain_type (toolchain.bzl).
"""

load(":settings.bzl", "RecpackSettingInfo")
load(":worker.bzl", "recpack_record_action")

# recpack's limits, as its record formats set them.
RECPACK_MAX_SONG_NAME_BYTES = 248
RECPACK_MAX_DATABASE_NAME_BYTES = 31
RECPACK_MAX_STRING_AREA_BYTES = 65535

_TYPES = ["midi", "wave", "tips"]
_EXTENSIONS = {"midi": ".rec", "wave": ".sdb", "tips": ".rec"}
_TIPS_STRINGS = ["next", "prev", "status", "menu"]
_TIPS_FLAGS = ["done", "nav", "base"]

_TOOLCHAIN_TYPE = str(Label("//bazel:toolchain_type"))
_SOURCE_DATE_EPOCH_SETTING = Label("//bazel:source_date_epoch")

# The last second that a sound database's 32-bit dates (seconds since 1904) hold.
_LAST_DATABASE_SECOND = "2212122409"

# What a runfiles tree cannot hold in a file's name on Bazel 4 (its manifest's lines are a name,
# a space and a path), and what a record name generated from a source's stem gets instead.
_NOT_IN_RUNFILES = " "
_IN_RUNFILES = "_"

RecpackRecordInfo = provider(
    doc = "One record that recpack packed.",
    fields = {
        "type": "The record's type: \"midi\", \"wave\" or \"tips\".",
        "record": "The record file.",
        "source": "The file that it wraps.",
    },
)

RecpackRecordsInfo = provider(
    doc = "The records that a recpack_records target collects, for packaging rules.",
    fields = {"records": "A list of RecpackRecordInfo, one per source."},
)

def _refuse(ctx, message):
    fail("%s: %s" % (ctx.label, message))

def _check(ctx):
    """What recpack would refuse, refused while the build is analysed."""
    kind = ctx.attr.type
    if kind != "midi" and ctx.attr.song_name:
        _refuse(ctx, "song_name is for midi records only")
    if kind != "tips":
        for option in _TIPS_STRINGS:
            if getattr(ctx.attr, option):
                _refuse(ctx, "%s is for tips records only" % option)
        for option in _TIPS_FLAGS:
            if getattr(ctx.attr, option):
                _refuse(ctx, "%s is for tips records only" % option)
    if kind != "wave" and ctx.attr.source_date_epoch:
        _refuse(ctx, "source_date_epoch is for wave records only")
    if kind == "midi" and len(ctx.attr.song_name) > RECPACK_MAX_SONG_NAME_BYTES:
        _refuse(ctx, "song_name is %d bytes; a song name holds at most %d" % (
            len(ctx.attr.song_name),
            RECPACK_MAX_SONG_NAME_BYTES,
        ))
    if kind == "wave" and len(ctx.file.src.basename) > RECPACK_MAX_DATABASE_NAME_BYTES:
        _refuse(ctx, "the wave file's name \"%s\" is %d bytes; it names the database, which holds at most %d" % (
            ctx.file.src.basename,
            len(ctx.file.src.basename),
            RECPACK_MAX_DATABASE_NAME_BYTES,
        ))
    if kind == "tips":
        area = 0
        for option in _TIPS_STRINGS:
            value = getattr(ctx.attr, option)
            if value:
                area += len(value) + 1
        if area > RECPACK_MAX_STRING_AREA_BYTES:
            _refuse(ctx, "next, prev, status and menu need %d bytes; a tips page holds at most %d" % (
                area,
                RECPACK_MAX_STRING_AREA_BYTES,
            ))
    if kind == "wave" and "RECPACK_SOURCE_DATE_EPOCH" in ctx.var:
        _refuse(ctx, "--define=RECPACK_SOURCE_DATE_EPOCH is not read any more: give --%s=%s" % (
            _SOURCE_DATE_EPOCH_SETTING,
            ctx.var["RECPACK_SOURCE_DATE_EPOCH"],
        ))
    epoch = ctx.attr.source_date_epoch or ctx.attr._source_date_epoch[RecpackSettingInfo].value
    if not epoch.isdigit():
        _refuse(ctx, "SOURCE_DATE_EPOCH is \"%s\", not a number of seconds since 1970-01-01 00:00:00 UTC" % epoch)

    # Compared as digits: an int of Bazel 4 holds 32 bits.
    digits = epoch.lstrip("0")
    if len(digits) > len(_LAST_DATABASE_SECOND) or (len(digits) == len(_LAST_DATABASE_SECOND) and digits > _LAST_DATABASE_SECOND):
        _refuse(ctx, "SOURCE_DATE_EPOCH is \"%s\", later than %s (2040-02-06 06:26:49 UTC), the last second a sound database can hold" % (epoch, _LAST_DATABASE_SECOND))
    return epoch

def _recpack_arguments(ctx, kind, src):
    """recpack's arguments for a midi or tips record, but its -o."""
    arguments = ["-type", kind]
    if kind == "midi":
        arguments += ["-name", ctx.attr.song_name, "-midFile", src.path]
    else:
        arguments += ["-content", src.path]
        for option in _TIPS_STRINGS:
            if getattr(ctx.attr, option):
                arguments += ["-" + option, getattr(ctx.attr, option)]
        for option in _TIPS_FLAGS:
            if getattr(ctx.attr, option):
                arguments += ["-" + option, "1"]
    return arguments

def _recpack_record_impl(ctx):
    epoch = _check(ctx)
    kind = ctx.attr.type
    src = ctx.file.src
    out = ctx.outputs.out
    if kind == "wave":
        # A sound database is named after its -file value as given: recpack runs in the input's
        # folder with the file name alone, which is the same on every machine.
        request = ["--cwd", src.dirname, "--source-date-epoch", epoch, "--output", out.path, "--"]
        request += ["-type", "wave", "-file", src.basename]
    else:
        request = ["--"] + _recpack_arguments(ctx, kind, src) + ["-o", out.path]
    recpack_record_action(
        ctx,
        ctx.toolchains[_TOOLCHAIN_TYPE],
        src,
        out,
        request,
        "RecpackRecord",
        "Packing %s record %s" % (kind, out.short_path),
    )
    return [
        DefaultInfo(files = depset([out]), runfiles = ctx.runfiles(files = [out])),
        RecpackRecordInfo(type = kind, record = out, source = src),
    ]

_recpack_record = rule(
    implementation = _recpack_record_impl,
    doc = "One record packed from src by one recpack action (see recpack_record).",
    toolchains = [_TOOLCHAIN_TYPE],
    attrs = {
        "type": attr.string(
            mandatory = True,
            values = _TYPES,
            doc = "The record's type: \"midi\", \"wave\" or \"tips\".",
        ),
        "src": attr.label(mandatory = True, allow_single_file = True, doc = "The file to wrap."),
        "out": attr.output(mandatory = True, doc = "The record file."),
        "song_name": attr.string(doc = "midi: the song's name (may be empty); at most 248 bytes."),
        "next": attr.string(doc = "tips: the next button's URL."),
        "prev": attr.string(doc = "tips: the prev button's URL."),
        "status": attr.string(doc = "tips: the status field's text."),
        "menu": attr.string(doc = "tips: the menu button's URL."),
        "done": attr.bool(doc = "tips: the page shows the done button."),
        "nav": attr.bool(doc = "tips: the page shows the navigation bar."),
        "base": attr.bool(doc = "tips: the base flag."),
        "source_date_epoch": attr.string(
            doc = "wave: the dates to store, in seconds since 1970; by default " +
                  "--@recpack//bazel:source_date_epoch=N, else 0.",
        ),
        "_source_date_epoch": attr.label(
            default = _SOURCE_DATE_EPOCH_SETTING,
            providers = [RecpackSettingInfo],
            doc = "The build's default SOURCE_DATE_EPOCH.",
        ),
    },
)

def recpack_record(
        name,
        type,
        src,
        out = None,
        song_name = "",
        next = "",
        prev = "",
        status = "",
        menu = "",
        done = False,
        nav = False,
        base = False,
        source_date_epoch = "",
        **kwargs):
    """One record packed from src by one action.

    Args:
      name: the target's name.
      type: "midi", "wave" or "tips".
      src: the file to wrap.
      out: the record file; by default the name plus ".rec" (midi, tips) or ".sdb" (wave),
        each space of the name made "_" (a runfiles tree cannot hold a space on Bazel 4). A
        given out that holds a space is refused.
      song_name: midi: the song's name (may be empty).
      next: tips: the next button's URL.
      prev: tips: the prev button's URL.
      status: tips: the status field's text.
      menu: tips: the menu button's URL.
      done: tips: the page shows the done button.
      nav: tips: the page shows the navigation bar.
      base: tips: the base flag.
      source_date_epoch: wave: the dates to store, in seconds since 1970; by default
        --@recpack//bazel:source_date_epoch=N, else 0, so that a record is the same bytes on
        every machine and a cache can serve it.
      **kwargs: what every rule takes (visibility, tags, ...).
    """
    if out and _NOT_IN_RUNFILES in out:
        fail("//%s:%s: out = \"%s\" holds a space, which a runfiles tree cannot hold on Bazel 4; give another name" % (
            native.package_name(),
            name,
            out,
        ))
    _recpack_record(
        name = name,
        type = type,
        src = src,
        out = out or name.replace(_NOT_IN_RUNFILES, _IN_RUNFILES) + _EXTENSIONS.get(type, ".rec"),
        song_name = song_name,
        next = next,
        prev = prev,
        status = status,
        menu = menu,
        done = done,
        nav = nav,
        base = base,
        source_date_epoch = source_date_epoch,
        **kwargs
    )

def _recpack_collection_impl(ctx):
    records = [record[RecpackRecordInfo] for record in ctx.attr.records]
    files = [info.record for info in records]
    return [
        DefaultInfo(files = depset(files), runfiles = ctx.runfiles(files = files)),
        RecpackRecordsInfo(records = records),
    ]

_recpack_collection = rule(
    implementation = _recpack_collection_impl,
    doc = "The records of a recpack_records target, collected for packaging rules.",
    attrs = {
        "records": attr.label_list(
            providers = [RecpackRecordInfo],
            doc = "The recpack_record targets to collect.",
        ),
    },
)

def _without_extension(name):
    return name.rpartition(".")[0] if "." in name else name

def _extension(src):
    """A source's file name extension: "//x:songs/a.mid" gives "mid"; none gives ""."""
    name = src.rpartition("/")[2].rpartition(":")[2]
    return name.rpartition(".")[2] if "." in name else ""

def _stem(src):
    """A source's file name without its extension: "//x:songs/a.mid" gives "a"."""
    return _without_extension(src.rpartition("/")[2].rpartition(":")[2])

def _path(src):
    """A source's path from its repository's root without its extension.

    It is led by the repository's name for another repository's file: "a.mid" in package x
    gives "x/a"; "@r//y:a.mid", "r/y/a".
    """
    repository = ""
    if src.startswith("@"):
        repository, _, src = src[1:].partition("//")
        src = "//" + src
    if src.startswith("//"):
        package, colon, name = src[2:].partition(":")
        if not colon:
            name = package.rpartition("/")[2]
    else:
        package = native.package_name()
        name = src[1:] if src.startswith(":") else src
    parts = [repository, package, _without_extension(name)]
    return "/".join([part for part in parts if part])

def recpack_records(name, type, srcs, song_name = None, **kwargs):
    """One recpack_record per source, each its own action, and a target NAME that collects them.

    Each record is named NAME_STEM, after its source's name without its extension, and its file
    is NAME/STEM.rec (or .sdb); each space of STEM is made "_" (a runfiles tree cannot hold a
    space on Bazel 4), and two sources that then give one name fail to load as below. Sources whose stems are equal ("//x:a.mid" and "//y:a.mid") are
    told apart by their paths from the repository's root instead: NAME_x_a, its file
    NAME/x/a.rec. Two sources that still give one name ("//x/y:a.mid" and "//x_y:a.mid", or
    "//x:a.mid", "//y:a.mid" and "x_a.mid") fail to load, naming both: pack them with two
    recpack_records. A midi record's song name is its stem unless song_name is given. The other
    arguments are recpack_record's.

    Args:
      name: the collecting target's name, and the records' folder.
      type: "midi", "wave" or "tips", for every record.
      srcs: the files to wrap, one record each.
      song_name: midi: every record's song name; by default each record's stem.
      **kwargs: recpack_record's other arguments, for every record, and what every rule takes.
    """
    visibility = kwargs.pop("visibility", None)
    stems = [_stem(src) for src in srcs]
    sources_by_stem = {}
    for stem in stems:
        sources_by_stem[stem] = sources_by_stem.get(stem, 0) + 1
    records = []
    for src, stem in zip(srcs, stems):
        tail = stem if sources_by_stem[stem] == 1 else _path(src)
        tail = tail.replace(_NOT_IN_RUNFILES, _IN_RUNFILES)
        target = "%s_%s" % (name, tail.replace("/", "_"))
        if ":" + target in records:
            other = srcs[records.index(":" + target)]
            if _path(other) != _path(src) or _extension(other) != _extension(src):
                # Two files whose paths join to the same name: "//x/y:a.mid" and "//x_y:a.mid".
                fail("//%s:%s: two sources give the record %s: %s and %s; pack them with two recpack_records" % (
                    native.package_name(),
                    name,
                    target,
                    other,
                    src,
                ))
            fail("//%s:%s: two sources give the record %s (%s is given twice?)" % (
                native.package_name(),
                name,
                target,
                src,
            ))
        recpack_record(
            name = target,
            type = type,
            src = src,
            out = "%s/%s%s" % (name, tail, _EXTENSIONS.get(type, ".rec")),
            song_name = (stem if song_name == None else song_name) if type == "midi" else "",
            **kwargs
        )
        records.append(":" + target)
    _recpack_collection(name = name, records = records, visibility = visibility)
