"""The record action of recpack_record: recpack-worker packs the record, from a flag file of
its request, whatever the strategy that runs the action.

The action always says that it supports a persistent worker, in Bazel's proto protocol, which
every Bazel version speaks without a flag, and its key is the same for every strategy: a plain
build, a worker, a sandbox and a remote executor share cache entries. The strategy is Bazel's
choice, or the build's:

    bazel build --strategy=RecpackRecord=worker //...       recpack-worker kept running
    bazel build --strategy=RecpackRecord=sandboxed //...    one sandboxed process a record

A process that is not a worker runs the one request from its flag file and exits with
recpack's exit code.

The flag file is ASCII whatever the record holds: every byte outside printable ASCII is
written "\\xHH" (a backslash too: "\\x5c"), which recpack-worker decodes. Bazel reads BUILD files
as Latin-1 (each byte of a UTF-8 text one character of a string), and Bazel 4 encodes a
command line's characters again on the way to a remote executor; an ASCII flag file reaches
recpack as the same bytes on every strategy and every Bazel version.
"""

# The 256 characters that Bazel's strings are made of, one per byte value.
_BYTES = (
    "\000\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017" +
    "\020\021\022\023\024\025\026\027\030\031\032\033\034\035\036\037" +
    "\040\041\042\043\044\045\046\047\050\051\052\053\054\055\056\057" +
    "\060\061\062\063\064\065\066\067\070\071\072\073\074\075\076\077" +
    "\100\101\102\103\104\105\106\107\110\111\112\113\114\115\116\117" +
    "\120\121\122\123\124\125\126\127\130\131\132\133\134\135\136\137" +
    "\140\141\142\143\144\145\146\147\150\151\152\153\154\155\156\157" +
    "\160\161\162\163\164\165\166\167\170\171\172\173\174\175\176\177" +
    "\200\201\202\203\204\205\206\207\210\211\212\213\214\215\216\217" +
    "\220\221\222\223\224\225\226\227\230\231\232\233\234\235\236\237" +
    "\240\241\242\243\244\245\246\247\250\251\252\253\254\255\256\257" +
    "\260\261\262\263\264\265\266\267\270\271\272\273\274\275\276\277" +
    "\300\301\302\303\304\305\306\307\310\311\312\313\314\315\316\317" +
    "\320\321\322\323\324\325\326\327\330\331\332\333\334\335\336\337" +
    "\340\341\342\343\344\345\346\347\350\351\352\353\354\355\356\357" +
    "\360\361\362\363\364\365\366\367\370\371\372\373\374\375\376\377"
)

_HEX = "0123456789abcdef"

# What a flag file's line carries as it is.
_PRINTABLE = " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{|}~"

# Every byte as its escape; a backslash, which _PRINTABLE leaves out, is written "\\x5c".
_ESCAPES = {_BYTES[code]: "\\x" + _HEX[code // 16] + _HEX[code % 16] for code in range(256)}

def recpack_request_line(argument):
    """One argument of a request as a line of its flag file.

    The line is ASCII, escaped as recpack-worker reads it. A leading "@" is written "@@": Bazel
    takes such a line for another flag file.

    Args:
      argument: the argument, a string of Bazel's (one character per byte).

    Returns:
      The line.
    """
    if argument.startswith("@"):
        argument = "@" + argument
    if not argument.lstrip(_PRINTABLE):
        return argument
    line = []
    for character in argument.elems():
        if character in _PRINTABLE:
            line.append(character)
        elif character in _ESCAPES:
            line.append(_ESCAPES[character])
        else:
            fail("an argument holds a character that is not one byte: %r" % argument)
    return "".join(line)

def recpack_record_action(ctx, toolchain, src, out, request, mnemonic, progress):
    """One record packed by recpack-worker, on a persistent worker or as a plain process.

    Args:
      ctx: the rule's context.
      toolchain: the recpack toolchain's ToolchainInfo (recpack, worker).
      src: the record's one input.
      out: the record.
      request: the request: recpack-worker's own options (--cwd, --source-date-epoch,
        --output), "--" and recpack's arguments.
      mnemonic: the action's mnemonic.
      progress: the action's progress message.
    """
    lines = ctx.actions.args()
    lines.set_param_file_format("multiline")
    lines.use_param_file("@%s", use_always = True)
    lines.add_all([recpack_request_line(argument) for argument in request])
    ctx.actions.run(
        inputs = [src],
        outputs = [out],
        executable = toolchain.worker,
        tools = [toolchain.recpack],
        # The worker's own arguments, the same for every record: one worker serves them all.
        arguments = ["--recpack", toolchain.recpack.executable.path, lines],
        execution_requirements = {"supports-workers": "1"},
        mnemonic = mnemonic,
        progress_message = progress,
    )
