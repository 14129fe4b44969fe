# The Windows build's own checks, beside the test programs above (which run
# under Wine through the build's emulator).
