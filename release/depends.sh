#!/bin/bash
# Prints what the given purposes need, as cmake/depends.control's header says,
# as one list that apt-get satisfy installs (.ci/run's, and the scripts' advice):
#
#   release/depends.sh build|test|release|sign|develop...
set -euo pipefail
shopt -s inherit_errexit
source "${BASH_SOURCE[0]%/*}/debian.bash"
name_failures
(($#)) || die "usage: $0 build|test|release|sign|develop..."
depends_of "$@" && echo
