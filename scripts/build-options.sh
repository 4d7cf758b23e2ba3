# Sourced by scripts/test.sh and scripts/package.sh: the options of the one build (build/) that
# the tests run in and the Debian package is made from, so that the package holds the very
# programs the tests tried and CI compiles them once. RelWithDebInfo with warnings as errors and
# the benchmarks, plus Debian's own build flags with every hardening feature (lintian looks for
# them); the package strips its programs.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
main_build_options=(
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMDLOOKUP_WERROR=ON -DCMDLOOKUP_BENCH=ON
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
)
