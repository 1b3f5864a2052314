#!/usr/bin/env bash
# Builds everything and provisions a demo domain on the bundled sample
# installation with carvelctl: the administration server, two server
# instances and a configuration store, on a fresh emulated machine. Shows the
# domain and the machine state, removes one instance and shows the state again;
# last builds a second domain from a domain file with plan and apply.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/default -G Ninja >/dev/null
cmake --build build/default

root="$PWD/build/default/sample-install"
demo_dir="$PWD/build/default/demo"
domain="$demo_dir/domains/demo"
rm -rf "$demo_dir"
mkdir -p "$demo_dir"
export KORRIN_MACHINE_STATE="$demo_dir/machine-state.db"
carvelctl() { build/default/tools/carvelctl "$@"; }
step() { printf '\n== %s\n' "$*"; }
shown() {
    printf '$ carvelctl'
    printf ' %q' "$@"
    printf '\n'
    carvelctl "$@"
}

# A domain described once; the instances add what is their own.
cat >"$demo_dir/domain.properties" <<PROPERTIES
# The demo domain on the sample installation
server_root=$root
domain_root=$domain
server_name=www.example.com
domain_name=example.com
java_home=/usr/lib/jvm/default-java
doc_root=$demo_dir/docs
default_locale=en_US
icu_lib=/usr/lib/x86_64-linux-gnu
webservices_lib=$root/lib/webservices
perl_home=/usr
install_config_root=$demo_dir/config-store
orb_port=3700
jms_port=7676
jms_user=admin
brk_bin=$root/mq/bin
brk_lib=$root/mq/lib
PROPERTIES
# The administrator's password, readable by its owner only.
(umask 077 && printf 'demo-secret\n' >"$demo_dir/admin.pw" && printf 'mq-secret\n' >"$demo_dir/jms.pw")

step "The administration server and two server instances"
shown create-admin --from "$demo_dir/domain.properties" --admin-user admin \
    --password-file "$demo_dir/admin.pw" --jms-password-file "$demo_dir/jms.pw" --port 8888
shown create-server --from "$demo_dir/domain.properties" --server-id server1 --port 8080 \
    --jms-password-file "$demo_dir/jms.pw"
step "A dry run first: what the next creation would make, nothing changed"
shown create-server --from "$demo_dir/domain.properties" --server-id server2 --port 8080 \
    --doc-root "$demo_dir/docs2" --jms-password-file "$demo_dir/jms.pw" --dry-run
shown create-server --from "$demo_dir/domain.properties" --server-id server2 --port 8080 \
    --doc-root "$demo_dir/docs2" --jms-password-file "$demo_dir/jms.pw"
step "A configuration store for the installer"
shown config-store "$demo_dir/config-store" --server-root "$root"

step "What was made"
(cd "$demo_dir" && find domains config-store | sort)
step "server1's backup index (config/backup/backups.conf)"
cat "$domain/server1/config/backup/backups.conf"
step "admpw, checked against the password"
printf 'demo-secret\n' | shown verify "$(cat "$domain/admin-server/config/admpw")" --password-stdin

step "A mistake, in German"
LANG=de_DE.UTF-8 shown create-server --from "$demo_dir/domain.properties" \
    --server-id "my server" || true

step "The registered instances"
shown list

step "Machine state before the removal"
shown state services
shown state registry 'HKEY_LOCAL_MACHINE\SOFTWARE\Korrin'

step "Removing server2 with its files"
shown remove-instance server2 --purge --domain-root "$domain"

step "Machine state after the removal"
shown state services
shown state registry 'HKEY_LOCAL_MACHINE\SOFTWARE\Korrin'
(cd "$demo_dir" && ls domains/demo)

step "A second domain described in one file: plan, apply, and an apply with nothing to do"
cat >"$demo_dir/web.toml" <<TOML
server_root = "$root"
domain_root = "$demo_dir/domains/web"

[defaults]
server_name = "web.example.com"
java_home = "/usr/lib/jvm/default-java"
jms_port = 7676
jms_user = "admin"
jms_password_file = "$demo_dir/jms.pw"

[admin]
admin_user = "admin"
admin_password_file = "$demo_dir/admin.pw"
port = 9888
doc_root = "$demo_dir/docs-web/admin"

[[instance]]
server_id = "shop"
port = 9080
doc_root = "$demo_dir/docs-web/shop"

[[instance]]
server_id = "blog"
port = 9081
doc_root = "$demo_dir/docs-web/blog"
TOML
cat "$demo_dir/web.toml"
status=0
shown plan "$demo_dir/web.toml" || status=$?
echo "(exit status $status: something to change)"
shown apply "$demo_dir/web.toml"
shown apply "$demo_dir/web.toml"

step "Where the demo left its domains"
echo "The domains are in $demo_dir/domains (demo and web), the machine state in"
echo "$KORRIN_MACHINE_STATE. To look at them again:"
echo "  export KORRIN_MACHINE_STATE=$KORRIN_MACHINE_STATE"
echo "  build/default/tools/carvelctl list"
