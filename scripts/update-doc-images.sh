#!/usr/bin/env bash
# Copies the pictures the README and docs/ show from a build: the plots the manual is made of
# and the editor as the snapshot test draws it. Run after `bash scripts/test.sh` (or a build and
# `ctest -L editor`), then commit docs/images.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p docs/images
cp build/manual/figures/*.png docs/images/
cp build/snapshots/editor-100-default.png docs/images/editor.png
echo "docs/images updated"
