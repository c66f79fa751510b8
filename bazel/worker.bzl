"""recpack_record's persistent worker: recpack-worker, which Bazel keeps running between
actions and hands each record as a JSON work request, so that a record costs recpack's run and
not a whole sandboxed action. Off unless a build turns it on:

    bazel build --@recpack//bazel:worker --experimental_worker_allow_json_protocol //...

Bazel 4 runs an action that supports workers on a worker whenever it can, and fails a JSON
worker without --experimental_worker_allow_json_protocol: so the actions say that they
support workers only where the setting is on, and a plain build runs plain actions.
"""

def _worker_setting_impl(ctx):
    return []

recpack_worker_setting = rule(
    implementation = _worker_setting_impl,
    build_setting = config.bool(flag = True),
    doc = "The command-line setting that turns recpack-worker on (//bazel:worker).",
)

def recpack_worker_choice():
    """The worker attribute's value, for the macro that makes a record: recpack-worker where
    the setting is on, else none."""
    return select({
        str(Label("//bazel:worker_on")): str(Label("//:recpack-worker")),
        "//conditions:default": None,
    })

def _escaped(argument):
    # Bazel takes a flag file's line that begins with "@" for another flag file; recpack-worker
    # reads "@@" at the start of an argument as one "@".
    return "@" + argument if argument.startswith("@") else argument

# What a flag file's line carries to the worker as it is.
_LINE_CHARACTERS = "\t !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"

def recpack_worker_wanted(ctx, arguments):
    """Whether the record goes to the worker: the setting is on, and every argument is ASCII
    without line breaks. Others run as plain actions: a line break would split an argument in
    two, and Bazel 4 writes a flag file's other bytes in another encoding than a plain action's
    arguments carry (UTF-8 of its Latin-1 view of the BUILD file's bytes)."""
    if not ctx.attr.worker:
        return False
    for argument in arguments:
        if argument.lstrip(_LINE_CHARACTERS):
            return False
    return True

def recpack_worker_action(ctx, src, out, arguments, mnemonic, progress):
    """One record packed by recpack-worker.

    Args:
      ctx: the rule's context, with the attributes worker and _recpack.
      src: the record's one input.
      out: the record.
      arguments: the request: recpack-worker's own options (--cwd, --source-date-epoch,
        --output), "--" and recpack's arguments.
      mnemonic: the action's mnemonic.
      progress: the action's progress message.
    """
    recpack = ctx.executable._recpack
    request = ctx.actions.args()
    request.set_param_file_format("multiline")
    request.use_param_file("@%s", use_always = True)
    request.add_all(arguments, map_each = _escaped)
    ctx.actions.run(
        inputs = [src],
        outputs = [out],
        executable = ctx.executable.worker,
        tools = [recpack],
        # The worker's own arguments, the same for every record: one worker serves them all.
        arguments = ["--recpack", recpack.path, request],
        execution_requirements = {"supports-workers": "1", "requires-worker-protocol": "json"},
        mnemonic = mnemonic,
        progress_message = progress,
    )

RECPACK_WORKER_ATTRIBUTES = {
    "worker": attr.label(
        doc = "recpack-worker where --@recpack//bazel:worker is on; set by the macro.",
        executable = True,
        cfg = "exec",
    ),
}
