# Sourced by the build scripts: compile through ccache when it is installed. Paths are taken
# relative to the checkout, so two clones of the tree share cached objects.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
