# Shared settings of the project's scripts; sourced, never run.
# ROOT must be set to the repository's top folder before this is sourced.
: "${ROOT:?set ROOT to the repository before sourcing scripts/env.sh}"
: "${DROMLET_WORK:=$ROOT/.work}"
DEPS_DIR=$DROMLET_WORK/deps
EXPAT_SRC=$DEPS_DIR/expat
BUILD_DIR=${DROMLET_BUILD:-$DROMLET_WORK/build}
# The demo runs in a prefix of its own (DROMLET_PREFIX), apart from the tests.
export WINEPREFIX=${DROMLET_PREFIX:-$DROMLET_WORK/wineprefix}
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
