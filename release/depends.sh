#!/usr/bin/env bash
# Prints what the given purposes need, from cmake/depends.control, as one list in
# Debian's dependency syntax:
#
#   release/depends.sh build|test|release|sign|develop...
#
# apt-get satisfy installs such a list; its header says what each purpose covers.
set -euo pipefail
shopt -s inherit_errexit
# shellcheck source=release/packages.bash
source "$(dirname "${BASH_SOURCE[0]}")/packages.bash"
name_failures
(($#)) || die "usage: $0 build|test|release|sign|develop..."
depends_of "$@"
