# cmake-format's settings for the project's CMake files; scripts/test.sh checks them.
line_width = 100
tab_size = 2
dangle_parens = False
max_subgroups_hwrap = 3
max_pargs_hwrap = 8
# The project's own functions, so that their keywords group as CMake's own do.
additional_commands = {
    "tarvel_add_test": {"pargs": 1, "kwargs": {"SOURCES": "*", "LIBS": "*"}},
    "tarvel_add_fuzz_target": {"pargs": 1, "kwargs": {"SOURCE": 1, "LIBS": "*"}},
}
