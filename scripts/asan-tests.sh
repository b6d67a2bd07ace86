#!/usr/bin/env bash
# Builds the given test programs with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan and runs them through CTest; any report fails its test.
# Usage: scripts/asan-tests.sh [ctest name regex] (default: the parsers of settings, seals, XML
# and archives, the monitor-access layer with its schema reader, the KVM link, the rasteriser,
# the readers of stored and received settings: time periods, flows, partitions, the
# on-screen-menu definitions, update answers and backup restores, and the update, download and
# upload paths that meet servers' replies and error texts, the end of a program whose queue
# task outlives the end's bound, and the built program from its command line to its end)
set -euo pipefail
cd "$(dirname "$0")/.."
parsers='core-(xsettingsformat|xsealreader|xsealwriter|xxmlreader|xxmlwriter|xarchive|nanoshape)'
monitor='monitor-(monitorinfo|simbackend|vcpchannel|monitormanager|ddcci|edid|i2cbackend|lvmonctl|monitormodel|schemarows)'
kvm='shared-(lvkvmpacket|lvkvm|lvkvmprivatebase|kvmlink)'
stored='shared-lvtimeperiod|pkg-(lvflow|lvpartition|lvosdsetting)|app-(lvappupdate|lvbackupmanager)'
transfers='core-(torvelappupdate|xfiledownload|xhttpdownloadprotocol|xfileupload|xarchivedownload|xarchiveupload)'
ends='core-xenvironment_end|shared-lvmonitormodel_end'
program='app-program_(quit|start|xvfb_[A-Za-z]+)'
tests="${1:-^($parsers|$monitor|$kvm|$stored|$transfers|$ends|$program)$}"
export ASAN_OPTIONS="halt_on_error=1 detect_stack_use_after_return=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 ${UBSAN_OPTIONS:-}"
# The list of suppressions used would land on the programs' standard error, which tests read.
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp print_suppressions=0 ${LSAN_OPTIONS:-}"
exec scripts/sanitized-tests.sh build-asan LV_SANITIZE_ADDRESS "$tests"
