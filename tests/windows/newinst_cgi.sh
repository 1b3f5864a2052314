#!/usr/bin/env bash
# newinst.exe under Wine as the administration web server runs it on Windows:
# one process per request, the request in environment variables and the form
# body on standard input, the program beside du-rarar40.dll and its creation
# module as an installation has them. The server root "C:\Korrin Web_Root" is
# a copy of the built sample installation with its real message bundles.
# Proves that
#  1. a GET answers with the form page: no Status line (200), the headers that
#     forbid framing and type sniffing, and every field with its default;
#  2. a post with a field mistake is answered 400 under the field's title, and
#     nothing appears on disk or in the service manager;
#  3. a same-origin post creates the instance: its tree and configuration files
#     in text mode (CR LF), its document root, its service in Wine's service
#     manager with its registry keys, and the result page;
#  4. the same post again is answered 409 and changes nothing.
# Usage: newinst_cgi.sh BUILD_WINDOWS_DIR, in the Wine prefix of $WINEPREFIX,
# which the caller creates and shuts down. Exits non-zero on any failed check.
set -euo pipefail
# Only the variables that each request sets reach the program.
unset QUERY_STRING HTTP_HOST HTTP_REFERER HTTPS SERVER_PORT
build=$(realpath "${1:?usage: newinst_cgi.sh BUILD_WINDOWS_DIR}")
drive="${WINEPREFIX:?WINEPREFIX names the Wine prefix}/drive_c"

root_win='C:\Korrin Web_Root'
root="$drive/Korrin Web_Root"
docs_win='C:\Korrin Web_Docs\web1'
docs="$drive/Korrin Web_Docs/web1"
# The holding directory's "_" is escaped as "E_" in the service name.
service='KorrinOrbital7.0-Korrin WebE_Root_web1'
services='HKLM\SYSTEM\CurrentControlSet\Services'
url=http://admin.example:8888
page_headers="Content-type: text/html; charset=utf-8
X-Frame-Options: DENY
Content-Security-Policy: frame-ancestors 'none'
X-Content-Type-Options: nosniff"
failures=0 step=setup
fail() {
    echo "FAILED: $step: $*" >&2
    failures=$((failures + 1))
}
check() {  # the title of the checks that follow
    step=$1
    echo "== $1"
}

if [ -e "$root" ] || [ -e "${docs%/*}" ] || timeout 120 wine reg query "$services\\$service" >/dev/null 2>&1; then
    echo "the prefix holds a server root, document root or service of an earlier run" >&2
    exit 1
fi
scratch=$(mktemp -d "$drive/newinst-cgi.XXXXXX")
cleanup() {
    timeout 60 wine sc delete "$service" >/dev/null 2>&1 || true
    timeout 60 wine reg delete "$services\\EventLog\\Application\\$service" /f >/dev/null 2>&1 || true
    timeout 60 wine reg delete "HKLM\\SOFTWARE\\Korrin\\Orbital\\7.0\\$service" /f >/dev/null 2>&1 || true
    rm -rf "$scratch" "$root" "${docs%/*}"
}
trap cleanup EXIT
cp "$build/cgi/newinst.exe" "$build/cgi/newinst_submission.dll" "$build/webadmin/du-rarar40.dll" "$scratch/"
cp -r "$build/sample-install" "$root"
cd "$scratch"  # the program's current drive is C:, never the host's root

# Runs one request (method, body) with the environment the administration
# server sets; leaves the answer in raw, its header block and body CR-free.
request() {
    local method=$1 body=${2-} status=0
    printf %s "$body" | env REQUEST_METHOD="$method" WENDREL_ROOT="$root_win" \
        SERVER_NAME=admin.example SERVER_URL="$url" SCRIPT_NAME=/https-admserv/bin/newinst \
        CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=${#body} HTTP_ORIGIN="$url" \
        timeout 120 wine "$scratch/newinst.exe" >raw || status=$?
    [ "$status" -eq 0 ] || fail "newinst.exe exited with status $status"
    # Windows text mode ends every line of the answer, headers included, in CR LF.
    ! grep -qv $'\r$' raw || fail "a line of the answer does not end in CR LF"
    tr -d '\r' <raw >answer
    sed -n '/^$/q;p' answer >headers
    sed '1,/^$/d' answer >body
}
expect_headers() {  # the exact header block
    [ "$(cat headers)" = "$1" ] || fail "the header block is"$'\n'"$(cat headers)"
}
expect_line() {  # one whole line of the body
    grep -qxF -- "$1" body || fail "no line \"$1\" in the body"
}
expect_error_page() {  # status, title, message
    expect_headers "Status: $1"$'\n'"$page_headers"
    expect_line "<h1>$2</h1>"
    local message
    message=$(sed -n '/^<p[^>]*>.*<\/p>$/{s/^<p[^>]*>//;s/<\/p>$//;p;q}' body)
    [ "$message" = "$3" ] || fail "the message is \"$message\""
}
disk() {  # every entry under both roots, with size and modification time
    { find "$root" "$drive/Korrin Web_Docs" -printf '%p %y %s %T@\n' 2>/dev/null || true; } | sort
}
reg_value() {  # key, value name: the value's data
    timeout 60 wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        sed -n "s/^    $2    REG_[A-Z_]*    //p"
}
expect_service_registered() {
    local key="$services\\$service" vendor="HKLM\\SOFTWARE\\Korrin\\Orbital\\7.0\\$service"
    timeout 60 wine sc query "$service" | tr -d '\r' | grep -qE '^ +STATE +: 1 +STOPPED' ||
        fail "$service is not a stopped service of the service manager"
    [ "$(reg_value "$key" DisplayName)" = 'Korrin Orbital 7 (:web1)' ] || fail "DisplayName"
    [ "$(reg_value "$key" ImagePath)" = "\"$root_win/bin/nimbusd-wdog.exe\"" ] || fail "ImagePath"
    [ "$(reg_value "$key" Type)" = 0x110 ] || fail "service type"
    [ "$(reg_value "$key" Start)" = 0x3 ] || fail "start type"
    [ "$(reg_value "$vendor" ConfigurationPath)" = "$root_win\\web1\\config" ] || fail "ConfigurationPath"
    [ "$(reg_value "$vendor" InstanceName)" = web1 ] || fail "InstanceName"
    [ "$(reg_value "$services\\EventLog\\Application\\$service" EventMessageFile)" = \
        "$root_win\\bin\\messages.dll" ] || fail "event-log source"
}

check "GET: the form page"
request GET
expect_headers "$page_headers"
# Without a query string the page is in full-documentation mode.
for line in '<title>Create a New Server Instance</title>' '<form method="post" action="newinst">' \
    '<td width=100% align=center rowspan=2><b>Full docs</b></td>' \
    '<tr><td colspan=2>The TCP port the server listens to, a number from 1 to 65535.</td></tr>' \
    '<input type="text" name="servname" value="admin.example" size=40>' \
    '<input type="text" name="servport" value="80" size=40>' '<input type="text" name="servid" value="" size=40>' \
    '<input type="text" name="mtahost" value="name-of-mail-server" size=40>' \
    '<hr width=80%><input type="radio" name="dns" value="on">' \
    '<input type="radio" name="dns" value="nolog">' '<input type="radio" name="dns" value="off" checked>' \
    '<input type="text" name="docroot" value="" size=40>' \
    "<td width=33% align=center><input type=button value=\"  Help  \" onclick=\"var hwin=window.open('', 'installhelpwin', 'resizable=1,width=400,height=500,scrollbars=1'); hwin.location='$url/https-admserv/bin/tutor?index'\"></td>"; do
    expect_line "$line"
done
[ "$(tail -n 1 body)" = '</html>' ] || fail "the page does not end with </html>"

check "POST with field mistakes: 400 under the field's title, nothing created"
initial=$(disk)
# A relative path and one from the root of whatever drive the web server
# runs from are both refused.
for docroot in 'Korrin+Web_Docs%5Cweb1' '%5CKorrin+Web_Docs%5Cweb1'; do
    request POST "servname=h&servport=80&servid=web1&dns=off&docroot=$docroot"
    expect_error_page '400 Bad Request' 'Document Root' 'The document root must be an absolute path, starting with a drive letter (for example C:\Korrin Docs).'
done
request POST 'servname=h&servport=80&servid=web+1&dns=off&docroot=C%3A%5Cdocs'
expect_error_page '400 Bad Request' 'Server Identifier' 'Server Identifier cannot contain &quot; &quot;: it names a directory and a service, where slashes, blanks, quotes and shell special characters do not belong.'
[ "$(disk)" = "$initial" ] || fail "the disk changed"
! timeout 60 wine reg query "$services\\$service" >/dev/null 2>&1 || fail "$service was registered"

check "POST of a correct form: the instance is created"
form='servname=www.example.com&servport=8080&servid=web1&mtahost=mail.example.com&dns=off&docroot=C%3A%5CKorrin+Web_Docs%5Cweb1'
request POST "$form"
expect_headers "$page_headers"
expect_line '<h1>New Server Instance Created</h1>'
expect_line 'Created new server <b>www.example.com (web1)</b>, listening to <b>port 8080</b>, and serving documents from the <b>C:/Korrin Web_Docs/web1</b> directory.<p></p>'
expect_line '<a href="/https-web1/bin/index">Configure your new server...</a>'
for file in config/init.conf config/obj.conf config/server.xml config/korrin-acc.xml \
    config/dbswitch.conf config/mime.types config/keyfile bin/startserv.bat bin/stopserv.bat; do
    [ -f "$root/web1/$file" ] || fail "no $root_win\\web1\\$file"
done
grep -q '^init\.conf:' "$root/web1/config/backup/backups.conf" 2>/dev/null || fail "init.conf is not in backups.conf"
for line in "WendrelRoot $root_win" 'ServerID web1' 'ServerName www.example.com' 'DNS off'; do
    grep -qxF "$line"$'\r' "$root/web1/config/init.conf" 2>/dev/null || fail "init.conf has no line \"$line\" ending in CR LF"
done
[ "$(cd "$docs" 2>/dev/null && echo *)" = 'about.html home.html orbital.css robots.txt' ] ||
    fail "the document root $docs_win does not hold the default documents"
expect_service_registered

check "the same POST again: 409, nothing changes"
created=$(disk)
request POST "$form"
expect_error_page '409 Conflict' 'Server Identifier' 'The given server identifier is already in use.  Please pick another.'
[ "$(disk)" = "$created" ] || fail "the disk changed"
expect_service_registered

[ "$failures" -eq 0 ] || { echo "newinst.exe under Wine: $failures checks failed" >&2; exit 1; }
echo "newinst.exe under Wine: form, field mistakes, creation and the repeated post as expected"
