"""The recpack toolchain: the recpack that packs records and the recpack-worker that runs it,
both for the machine that runs the record actions. recpack's own default toolchain
(//bazel:default_toolchain) builds both from source; a team that ships a prebuilt recpack
registers a toolchain of its own for //bazel:toolchain_type:

    recpack_toolchain(name = "prebuilt", recpack = "//tools:recpack")
    toolchain(
        name = "prebuilt_toolchain",
        toolchain = ":prebuilt",
        toolchain_type = "@recpack//bazel:toolchain_type",
    )

and registers it before recpack's (register_toolchains in MODULE.bazel or WORKSPACE).
"""

def _recpack_toolchain_impl(ctx):
    return [platform_common.ToolchainInfo(
        recpack = ctx.attr.recpack[DefaultInfo].files_to_run,
        worker = ctx.attr.worker[DefaultInfo].files_to_run,
    )]

recpack_toolchain = rule(
    implementation = _recpack_toolchain_impl,
    doc = "A recpack and the recpack-worker that runs it, for //bazel:toolchain_type.",
    attrs = {
        "recpack": attr.label(
            mandatory = True,
            executable = True,
            cfg = "exec",
            doc = "The recpack that packs the records.",
        ),
        "worker": attr.label(
            default = Label("//:recpack-worker"),
            executable = True,
            cfg = "exec",
            doc = "The recpack-worker that runs it, recpack's own by default.",
        ),
    },
)
