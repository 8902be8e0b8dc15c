#!/usr/bin/env bash
# Formats every C++ source the project tracks.
cd "$(dirname "${BASH_SOURCE[0]}")/.." && git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format -i
