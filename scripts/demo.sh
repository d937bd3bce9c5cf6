#!/usr/bin/env bash
# The newcomer's walk through a real deploy. The deploy flow is not built yet,
# so for now the demo shows the command line itself.
set -euo pipefail
build=${1:-build}
"$build/quarn" --version
echo "The full demo (init → deploy → status against a local fake platform) comes with deploy."
