#!/usr/bin/env bash
# Builds everything and runs the demo on the bundled sample installation: the
# instance defaults and validation, then the platform registration of a demo
# domain on a fresh emulated machine, shown with the machine-state viewer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/default -G Ninja >/dev/null
cmake --build build/default

demo_dir="$PWD/build/default/demo"
rm -rf "$demo_dir"
mkdir -p "$demo_dir"
export KORRIN_MACHINE_STATE="$demo_dir/machine-state.db"
build/default/tools/carvel_demo "$PWD/build/default/sample-install" "$demo_dir"
echo "Machine state ($KORRIN_MACHINE_STATE), vendor key and event-log sources:"
echo
build/default/tools/carvel_machine_state registry 'HKEY_LOCAL_MACHINE\SOFTWARE\Korrin'
build/default/tools/carvel_machine_state registry \
    'HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\EventLog\Application' | tail -n +3
build/default/tools/carvel_machine_state registry \
    'HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\SNMP' | tail -n +3
echo "Services:"
echo
build/default/tools/carvel_machine_state services
