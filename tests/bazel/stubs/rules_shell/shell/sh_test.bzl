"""Stands in for rules_shell offline: Bazel 4's native sh_test under rules_shell's name."""

def sh_test(**kwargs):
    native.sh_test(**kwargs)  # buildifier: disable=native-sh-test
