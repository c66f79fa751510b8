"""The build setting of recpack's rules: //bazel:source_date_epoch, the dates of a sound
database whose recpack_record gives no source_date_epoch of its own:

    bazel build --@recpack//bazel:source_date_epoch=1700000000 //...
"""

RecpackSettingInfo = provider(
    doc = "A recpack build setting's value.",
    fields = {"value": "The setting's string."},
)

def _recpack_string_setting_impl(ctx):
    return [RecpackSettingInfo(value = ctx.build_setting_value)]

recpack_string_setting = rule(
    implementation = _recpack_string_setting_impl,
    build_setting = config.string(flag = True),
    doc = "A string that the command line sets (--@recpack//bazel:NAME=VALUE).",
)
