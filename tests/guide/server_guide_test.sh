#!/bin/sh
# Follows the technical guide's server section on a fresh PostgreSQL cluster, running each
# of its marked blocks as written: the server's settings and pg_hba.conf lines, the
# superuser's psql lines (answering \password), the workstation's and the registrar's
# shell lines. Ends with a clerk saving a visit over TLS and a read-only auditor opening
# the database and reading the visit's trail line.
#
#     tests/guide/server_guide_test.sh build/bin/tenrod resources/guide/technical-guide.html
set -eu
TENROD=$(readlink -f "$1")
GUIDE=$(readlink -f "$2")
PGBIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$PGBIN" ] || [ ! -x "$PGBIN/initdb" ]; then
    echo "PostgreSQL is not installed; scripts/setup installs it"
    exit 77
fi
WORK=$(mktemp -d /tmp/tenrod-guide-XXXXXX)
chmod 755 "$WORK"
DATA=$WORK/data
SOCKET=$WORK/socket
PORT=$((20000 + $$ % 20000))
mkdir -p "$SOCKET" "$WORK/home"
ROOT=
[ "$(id -u)" = 0 ] && ROOT=1
as_postgres() {
    if [ -n "$ROOT" ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
[ -n "$ROOT" ] && chown postgres "$WORK" "$SOCKET"
stop() {
    as_postgres "$PGBIN/pg_ctl" -D "$DATA" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$WORK"
}
[ -n "${GUIDE_KEEP:-}" ] || trap stop EXIT
fail() {
    echo "FAILED: $*"
    [ -f "$WORK/server.log" ] && tail -n 20 "$WORK/server.log"
    exit 1
}

# The guide's blocks of one kind, as files kind-1, kind-2, ... (HTML entities undone).
awk -v dir="$WORK" '
    match($0, /<pre class="guide-[a-z]+">/) {
        kind = substr($0, RSTART + 18, RLENGTH - 20); n[kind]++
        file = dir "/" kind "-" n[kind]; on = 1; sub(/.*<pre class="[^"]*">/, "")
    }
    on {
        line = $0; end = index(line, "</pre>")
        if (end) line = substr(line, 1, end - 1)
        gsub(/&lt;/, "<", line); gsub(/&gt;/, ">", line); gsub(/&amp;/, "\\&", line)
        print line > file
        if (end) { on = 0; close(file) }
    }' "$GUIDE"
for block in conf-1 hba-1 psql-1 psql-2 shell-1 shell-2 shell-3 shell-4 registrar-1; do
    [ -f "$WORK/$block" ] || fail "the guide has no block guide-$block"
done

# A certificate authority of the site, the server's certificate, and a stranger's
# authority that must not be trusted.
cd "$WORK"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Site CA" \
    -keyout ca.key -out site-ca.crt 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Other CA" \
    -keyout other.key -out other-ca.crt 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key \
    -out server.csr 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > san.ext
openssl x509 -req -in server.csr -CA site-ca.crt -CAkey ca.key -CAcreateserial -days 2 \
    -extfile san.ext -out server.crt 2>/dev/null

# 7.1 The server.
as_postgres "$PGBIN/initdb" -D "$DATA" -U postgres -E UTF8 --locale=C.UTF-8 --no-sync \
    >/dev/null || fail "initdb"
cp server.crt server.key "$DATA/"
chmod 600 "$DATA/server.key"
[ -n "$ROOT" ] && chown postgres "$DATA/server.crt" "$DATA/server.key"
{
    cat conf-1
    # The test's own: its port and socket, every statement logged (no password may
    # appear), no waiting on the disk.
    printf "port = %s\nunix_socket_directories = '%s'\n" "$PORT" "$SOCKET"
    printf "log_statement = 'all'\nfsync = off\n"
} >> "$DATA/postgresql.conf"
{
    # Without root there is no postgres account for peer: the test's superuser gets in
    # by the socket first.
    [ -z "$ROOT" ] && printf 'local all postgres trust\n'
    cat hba-1
} > "$DATA/pg_hba.conf"
as_postgres "$PGBIN/pg_ctl" -D "$DATA" -l "$WORK/server.log" -w start >/dev/null ||
    fail "the server did not start with the guide's settings"

# 7.2 Roles and database, as postgres, the passwords typed at \password's prompts: with no
# terminal of its own psql reads them from its standard input.
superuser_psql() { # block, then the lines typed at the prompts
    block=$1
    shift
    printf '%s\n' "$@" | as_postgres setsid -w psql -X -q -v ON_ERROR_STOP=1 -h "$SOCKET" \
        -p "$PORT" -U postgres -d postgres -f "$WORK/$block" >"$WORK/$block.out" 2>&1 ||
        { cat "$WORK/$block.out"; fail "psql block $block"; }
}
superuser_psql psql-1 REGISTRAR-PASSWORD REGISTRAR-PASSWORD
superuser_psql psql-2 ALICE-PASSWORD ALICE-PASSWORD RUTH-PASSWORD RUTH-PASSWORD

# 7.3 to 7.5 on a workstation account of the registrar: each block in a login-like shell.
export HOME="$WORK/home" PGPORT="$PORT" PATH="$(dirname "$TENROD"):$PATH"
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export TMPDIR="$HOME"
unset PGHOST PGUSER PGDATABASE PGPASSWORD PGSSLMODE PGSSLROOTCERT PGSERVICE DISPLAY
cp site-ca.crt other-ca.crt "$HOME/"
mkdir -p "$HOME/ruth" "$HOME/stranger"
cd "$HOME"
shell_block() {
    sh -ec ". ~/.profile 2>/dev/null || true; $(cat "$WORK/$1")" ||
        fail "shell block $1"
}
touch ~/.profile
shell_block shell-1
. ~/.profile
[ "$PGSSLMODE" = verify-full ] || fail "the workstation does not verify the server"
shell_block shell-2
[ "$(stat -c %a ~/.pgpass)" = 600 ] || fail "~/.pgpass is not 0600"
# A site that worked on a file, with a patient and a visit.
tenrod -D:site.tenrod -N || fail "a site file"
shell_block shell-3
shell_block shell-4
ls ~/backups/site-*.dump ~/backups/site-*.tenrod >/dev/null || fail "the nightly copies"

registrar() {
    psql -X -q -t -A -v ON_ERROR_STOP=1 "postgresql://registrar@localhost/site" "$@"
}
registrar -f "$WORK/registrar-1" >/dev/null || fail "the trail's size"
[ "$(registrar -c "SELECT rolsuper OR rolcreaterole OR rolcreatedb FROM pg_roles WHERE rolname = current_user")" = f ] ||
    fail "the registrar has more than it needs"
if registrar -c "GRANT pg_execute_server_program TO registrar" 2>/dev/null; then
    fail "the registrar granted itself the server's programs"
fi
[ "$(registrar -c "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")" = t ] ||
    fail "the connection is not encrypted"

# A clerk saves a visit, over TLS, with her own login.
PGPASSWORD=ALICE-PASSWORD psql -X -q -v ON_ERROR_STOP=1 "postgresql://alice@localhost/site" -c "
    WITH p AS (INSERT INTO \"TbPatient\" (\"FdsId\") VALUES ('GUIDE-001') RETURNING \"FdxReference\")
    INSERT INTO \"TbFollowUp\" (\"FdxReferencePatient\", \"FdnType\", \"FddVisit\")
    SELECT \"FdxReference\", 0, DATE '2026-12-01' FROM p" || fail "the clerk's visit"
if PGPASSWORD=ALICE-PASSWORD psql -X -q "postgresql://alice@localhost/site" \
    -c "SELECT count(*) FROM tenrod_audit" >/dev/null 2>&1; then
    fail "a clerk read the trail"
fi
# A batch opening asks the password on the terminal, and names ~/.pgpass without one.
(printf 'ALICE-PASSWORD\n'; sleep 10) | script -qec \
    "tenrod -D:postgresql://alice@localhost/site; echo exit=\$?" /dev/null >"$HOME/alice.out" 2>&1 || true
grep -q "exit=0" "$HOME/alice.out" || { cat "$HOME/alice.out"; fail "-D: did not ask the password on the terminal"; }
if tenrod -D:postgresql://alice@localhost/site </dev/null >"$HOME/alice.err" 2>&1; then
    fail "-D: opened without a password"
fi
grep -q "pgpass" "$HOME/alice.err" || { cat "$HOME/alice.err"; fail "-D: did not name ~/.pgpass"; }

# The auditor opens the database with Tenrod and reads the visit's line.
PGPASSWORD=RUTH-PASSWORD tenrod --export-csv "postgresql://ruth@localhost/site" "$HOME/ruth" ||
    fail "the auditor could not open the database"
grep -q GUIDE-001 "$HOME/ruth/TbPatient.csv" || fail "the auditor's export lacks the patient"
lines=$(PGPASSWORD=RUTH-PASSWORD psql -X -q -t -A "postgresql://ruth@localhost/site" -c \
    "SELECT count(*) FROM tenrod_audit WHERE role = 'alice' AND table_name = 'TbFollowUp' AND field = 'FddVisit'")
[ "$lines" = 1 ] || fail "the auditor read $lines trail lines of the visit"
if PGPASSWORD=RUTH-PASSWORD psql -X -q "postgresql://ruth@localhost/site" \
    -c "DELETE FROM \"TbFollowUp\"" >/dev/null 2>&1; then
    fail "the auditor wrote"
fi

# A stranger's certificate authority is refused; no password reached the server's log.
if PGSSLROOTCERT="$HOME/other-ca.crt" tenrod --export-csv \
    "postgresql://registrar@localhost/site" "$HOME/stranger" 2>/dev/null; then
    fail "Tenrod trusted a server certified by another authority"
fi
for secret in REGISTRAR-PASSWORD ALICE-PASSWORD RUTH-PASSWORD; do
    if grep -q "$secret" "$WORK/server.log"; then
        fail "the password $secret is in the server's log"
    fi
done
echo "the guide's server section holds"
