#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs the system's longest flow.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
printf '123456789' > build/check-string
build/tools/checkvalues build/check-string README.md
