"""How recpack's own BUILD.bazel makes a layer: one cc_library, its public headers seen as
"LAYER/x.h" by the layers built on it, its internal ones by the layer alone."""

load("@rules_cc//cc:defs.bzl", "cc_library")

_WARNINGS = ["-Wall", "-Wextra", "-Wpedantic", "-Wshadow", "-Wconversion"]

COPTS = ["-std=c++20"] + _WARNINGS

# The build's version, as CMakeLists.txt's project() and MODULE.bazel give it: what
# recpack-inspect -version says.
VERSION = "1.0.0"

# Where recpack's files are, seen from the execution root, as Bazel lays out the repository that
# holds this file: "" in recpack's own workspace, "external/NAME" (or "../NAME" with the sibling
# layout) in a workspace that uses it.
_ROOT = Label("//:BUILD.bazel").workspace_root

def _internal_include(layer_name):
    # An include folder of the layer's own copts, not of a cc_library's: the layers built on it
    # do not see it, as in CMake.
    return "-I%ssrc/%s/internal" % (_ROOT + "/" if _ROOT else "", layer_name)

def program_copts(layer_name):
    """The options of a program's entry point, which sees its layer's internal headers."""
    return COPTS + [_internal_include(layer_name)]

def _paths(name, files):
    return ["src/%s/%s" % (name, f) for f in files]

def layer(name, srcs, deps = [], system_srcs = {}, local_defines = []):
    """One layer: srcs under src/NAME/, system_srcs by system ("linux", "posix", "windows").

    local_defines are the layer's own macros, which the layers built on it do not get.
    """
    internal = native.glob(["src/%s/internal/%s/*.h" % (name, name)])
    cc_library(
        name = name,
        srcs = _paths(name, srcs) + internal + select({
            "@platforms//os:windows": _paths(name, system_srcs.get("windows", [])),
            "@platforms//os:linux": _paths(name, system_srcs.get("linux", [])),
            "//conditions:default": _paths(name, system_srcs.get("posix", [])),
        }),
        hdrs = native.glob(["src/%s/include/%s/*.h" % (name, name)]),
        strip_include_prefix = "src/%s/include" % name,
        copts = COPTS + ([_internal_include(name)] if internal else []),
        local_defines = local_defines,
        deps = [":" + dep for dep in deps],
    )
