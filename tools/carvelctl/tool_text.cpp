/*
 * Looks up each message of the tool by key in one table of English and German patterns and fills
 * in its numbered placeholders. The language is decided once per process from the ICU default
 * locale: german_locale caches the answer of is_german. tool_text then scans the table, picks the
 * column, and expands {0} to {9} from the argument list. A key that is not in the table is used as
 * the pattern itself, so a key with no row appears verbatim in the output and causes no error.
 */
#include "tools/carvelctl/tool_text.h"

#include <unicode/uloc.h>

#include <cstring>
#include <string_view>

namespace carvel::cli {

namespace {

// One row of the message table: a lookup key and the same message in two languages. Patterns may
// hold {N} placeholders, where N is a single digit. A number may appear more than once, as in
// domain_needs_table, and each occurrence is filled from the same argument. The digit, not the
// placeholder's position, picks the argument, so the two columns may use the placeholders in
// different orders.
struct ToolText {
    // Compared with strcmp against the caller's key. Rows are searched front to back and the first
    // equal key wins, so a later row with the same key would never be reached.
    const char* key;
    // Pattern used whenever german_locale() is false, including when the ICU locale could not be
    // read.
    const char* english;
    // Pattern used when the default locale's language is German. Callers pass one argument list
    // for both columns, so a placeholder number left out of this column drops that argument from
    // the German text only.
    const char* german;
};

// Keep both columns in step: every key has both languages.
constexpr ToolText kTexts[] = {
    {"usage_hint", "Run \"{0} --help\" for the options.", "\"{0} --help\" zeigt die Optionen."},
    {"usage_prefix", "usage error: ", "Aufruffehler: "},
    {"warning_prefix", "warning: ", "Warnung: "},
    {"not_installation",
     "{0} is not a product installation: it has no lib/install/templates directory.",
     "{0} ist keine Produktinstallation: das Verzeichnis lib/install/templates fehlt."},
    {"missing_field", "The required field {0} is missing (option --{1} or {0}= in --from).",
     "Das Pflichtfeld {0} fehlt (Option --{1} oder {0}= in --from)."},
    {"missing_password",
     "The administrator password is missing: give it with --password-file, --password-env or "
     "--password-stdin.",
     "Das Administratorkennwort fehlt: mit --password-file, --password-env oder "
     "--password-stdin angeben."},
    {"properties_unreadable", "Cannot read the properties file {0}: {1}",
     "Die Eigenschaftsdatei {0} ist nicht lesbar: {1}"},
    {"properties_syntax", "{0}, line {1}: expected name=value.",
     "{0}, Zeile {1}: name=wert erwartet."},
    {"properties_quote", "{0}, line {1}: the value opens a double quote that is not closed.",
     "{0}, Zeile {1}: der Wert öffnet ein doppeltes Anführungszeichen, das nicht geschlossen "
     "wird."},
    {"properties_unknown", "{0}, line {1}: {2} is not a field of the instance record.",
     "{0}, Zeile {1}: {2} ist kein Feld des Instanzdatensatzes."},
    {"properties_password",
     "{0}, line {1}: {2} is a password; passwords are read with the password options only.",
     "{0}, Zeile {1}: {2} ist ein Kennwort; Kennwörter werden nur über die Kennwortoptionen "
     "gelesen."},
    {"bad_number", "The value \"{1}\" of {0} is not a whole number.",
     "Der Wert \"{1}\" von {0} ist keine ganze Zahl."},
    {"bad_port", "The value \"{1}\" of {0} is not a port from 1 to 65535.",
     "Der Wert \"{1}\" von {0} ist kein Port von 1 bis 65535."},
    {"bad_flags", "The value \"{1}\" of {0} is not up to eight numbers separated by colons.",
     "Der Wert \"{1}\" von {0} besteht nicht aus bis zu acht durch Doppelpunkte getrennten "
     "Zahlen."},
    {"bad_choice", "The value \"{0}\" of {1} is not one of {2}.",
     "Der Wert \"{0}\" von {1} ist keiner von {2}."},
    {"password_file_unreadable", "Cannot read the password file {0}: {1}",
     "Die Kennwortdatei {0} ist nicht lesbar: {1}"},
    {"password_file_open",
     "the password file {0} can be read by other users (mode {1}); make it readable by its "
     "owner only (chmod 600).",
     "die Kennwortdatei {0} ist für andere Benutzer lesbar (Modus {1}); sie sollte nur für "
     "ihren Eigentümer lesbar sein (chmod 600)."},
    {"password_file_not_regular",
     "The password file {0} is not a regular file (a FIFO, a device or a directory is not "
     "read); nothing read.",
     "Die Kennwortdatei {0} ist keine gewöhnliche Datei (eine FIFO, ein Gerät oder ein "
     "Verzeichnis wird nicht gelesen); nichts gelesen."},
    {"password_file_too_large",
     "The password file {0} is larger than {1} bytes; a password file holds one line.",
     "Die Kennwortdatei {0} ist größer als {1} Bytes; eine Kennwortdatei enthält eine Zeile."},
    {"password_env_missing", "The environment variable {0} is not set.",
     "Die Umgebungsvariable {0} ist nicht gesetzt."},
    {"password_stdin_twice", "Only one password can be read from standard input.",
     "Nur ein Kennwort kann von der Standardeingabe gelesen werden."},
    {"password_prompt", "Password: ", "Kennwort: "},
    {"port_in_use", "port {0} is already in use on this machine.",
     "Port {0} ist auf diesem Rechner bereits belegt."},
    {"port_in_domain",
     "port {0} is already the HTTP port of the instance {1} of this domain ({2}).",
     "Port {0} ist bereits der HTTP-Port der Instanz {1} dieser Domäne ({2})."},
    {"created_server", "Created the server instance {0}.", "Die Serverinstanz {0} wurde angelegt."},
    {"created_admin", "Created the administration server.",
     "Der Administrationsserver wurde angelegt."},
    {"admin_skipped",
     "nothing created: the package file {0} marks the administration server as installed.",
     "nichts angelegt: die Paketdatei {0} weist den Administrationsserver als installiert aus."},
    {"instance_exists",
     "The instance directory {0} exists already; nothing changed. Remove the instance first "
     "(remove-instance --purge), or give --replace to create it anew, keeping its config/ "
     "beside the new one.",
     "Das Instanzverzeichnis {0} existiert bereits; nichts geändert. Entfernen Sie zuerst die "
     "Instanz (remove-instance --purge), oder geben Sie --replace an, um sie neu anzulegen; "
     "ihr config/ bleibt dann neben dem neuen erhalten."},
    {"directory_not_an_instance",
     "The directory {0} exists and was not made by a creation of an instance (it holds no "
     "backup index that records its files); nothing changed.",
     "Das Verzeichnis {0} existiert und wurde nicht von der Erstellung einer Instanz angelegt "
     "(es enthält keinen Sicherungsindex, der seine Dateien verzeichnet); nichts geändert."},
    {"directory_of_other_instance",
     "The directory {0} is the instance directory of the registered instance with the service "
     "{1}; nothing changed.",
     "Das Verzeichnis {0} ist das Instanzverzeichnis der registrierten Instanz mit dem Dienst "
     "{1}; nichts geändert."},
    {"replace_failed", "Could not move {0} aside: {1}; nothing changed.",
     "{0} konnte nicht beiseitegelegt werden: {1}; nichts geändert."},
    {"replaced_config", "the previous configuration is kept whole in {0}.",
     "die bisherige Konfiguration bleibt vollständig in {0} erhalten."},
    {"replaced_config_kept", "the previous configuration stays in {0}.",
     "die bisherige Konfiguration bleibt in {0}."},
    // The parser's own errors; English as the parser words them.
    {"parse_subcommand_required", "A subcommand is required", "Ein Unterbefehl ist erforderlich"},
    {"unknown_command", "\"{0}\" is not a command.", "\"{0}\" ist kein Befehl."},
    {"unknown_command_suggestion", "\"{0}\" is not a command; did you mean \"{1}\"?",
     "\"{0}\" ist kein Befehl; meinten Sie \"{1}\"?"},
    {"parse_required", "{0} is required", "{0} ist erforderlich"},
    {"parse_extras", "The following arguments were not expected: {0}",
     "Diese Argumente wurden nicht erwartet: {0}"},
    {"parse_conversion", "Could not convert: {0} = {1}", "Nicht umwandelbar: {0} = {1}"},
    {"parse_not_allowed", "The value {0} is not an allowed value for {1}",
     "Der Wert {0} ist für {1} nicht zulässig"},
    {"parse_requires", "{0} requires {1}", "{0} erfordert {1}"},
    {"parse_excludes", "{0} excludes {1}", "{0} schließt {1} aus"},
    {"dry_run_removal", "Dry run, nothing changed. The removal would remove:",
     "Probelauf, nichts geändert. Das Entfernen würde entfernen:"},
    {"dry_run_store", "Dry run, nothing changed. The configuration store would get:",
     "Probelauf, nichts geändert. Die Konfigurationsablage würde erhalten:"},
    {"dry_run_header", "Dry run, nothing changed. The creation would make:",
     "Probelauf, nichts geändert. Die Erstellung würde anlegen:"},
    {"dry_run_kept", "{0} (the present config/, kept whole)",
     "{0} (das bisherige config/, vollständig erhalten)"},
    {"dry_run_would_fail", "Dry run, nothing changed. The creation would fail: {0}",
     "Probelauf, nichts geändert. Die Erstellung würde scheitern: {0}"},
    {"dry_run_failed", "The dry run could not be made: {0}",
     "Der Probelauf war nicht möglich: {0}"},
    {"dry_run_needs_scratch_machine",
     "the checks passed, but on Windows a creation cannot be rehearsed apart from the real "
     "registry and service manager; nothing was changed",
     "die Prüfungen sind bestanden, aber unter Windows lässt sich eine Erstellung nicht getrennt "
     "von der echten Registrierung und Dienstverwaltung proben; nichts wurde geändert"},
    {"unfilled_tokens", "the configuration still holds placeholders that no option filled: {0}.",
     "die Konfiguration enthält noch Platzhalter, die keine Option gefüllt hat: {0}."},
    {"left_behind", "left behind by the failed creation: {0}",
     "von der fehlgeschlagenen Erstellung zurückgelassen: {0}"},
    {"not_undone", "could not undo: {0}", "konnte nicht rückgängig gemacht werden: {0}"},
    {"summary_directory", "  instance directory: {0}", "  Instanzverzeichnis: {0}"},
    {"summary_service", "  service:            {0}", "  Dienst:             {0}"},
    {"summary_backups", "  files recorded in the backup store {0}:",
     "  in der Sicherungsablage {0} verzeichnete Dateien:"},
    {"removed_instance", "Removed the registration of the instance {0} (service {1}).",
     "Die Registrierung der Instanz {0} (Dienst {1}) wurde entfernt."},
    {"nothing_registered",
     "The instance {0} (service {1}) was not registered; nothing to unregister.",
     "Die Instanz {0} (Dienst {1}) war nicht registriert; nichts abzumelden."},
    {"not_registered",
     "The instance {0} (service {1}) is not registered; nothing removed. After an interrupted "
     "creation, --force --purge --domain-root DIR deletes what the creation made in its "
     "directory.",
     "Die Instanz {0} (Dienst {1}) ist nicht registriert; nichts entfernt. Nach einer "
     "abgebrochenen Erstellung löscht --force --purge --domain-root DIR, was die Erstellung in "
     "ihrem Verzeichnis angelegt hat."},
    {"not_registered_anywhere", "No instance {0} is registered on this machine; nothing removed.",
     "Keine Instanz {0} ist auf diesem Rechner registriert; nichts entfernt."},
    {"nothing_to_remove", "The instance {0} is not registered; nothing to remove.",
     "Die Instanz {0} ist nicht registriert; nichts zu entfernen."},
    {"registered_several",
     "The identifier {0} is registered in several domains; give --domain-root to choose one:",
     "Die Kennung {0} ist in mehreren Domänen registriert; wählen Sie eine mit --domain-root:"},
    {"no_holding_name",
     "No holding directory: give HOLDING_DIR, or a --domain-root with a last part ({0}).",
     "Kein Domänenverzeichnis: Geben Sie HOLDING_DIR an oder ein --domain-root mit einem "
     "letzten Teil ({0})."},
    {"no_registered_directory",
     "The registration of {0} names no instance directory; nothing removed (--force deletes "
     "only what a creation makes in <domain root>/<server id>).",
     "Die Registrierung von {0} nennt kein Instanzverzeichnis; nichts entfernt (--force löscht "
     "nur, was eine Erstellung in <Domänenverzeichnis>/<Serverkennung> anlegt)."},
    {"purge_link", "{0} is a symbolic link, not an instance directory; nothing removed.",
     "{0} ist eine symbolische Verknüpfung, kein Instanzverzeichnis; nichts entfernt."},
    {"purge_not_directory", "{0} is not a directory; nothing removed.",
     "{0} ist kein Verzeichnis; nichts entfernt."},
    {"purge_in_installation",
     "{0} is a directory of the product installation {1}, not an instance directory; nothing "
     "removed.",
     "{0} ist ein Verzeichnis der Produktinstallation {1}, kein Instanzverzeichnis; nichts "
     "entfernt."},
    {"purge_named_by_other",
     "{0} is the instance directory of the registered instance with the service {1}, or holds "
     "it; nothing removed.",
     "{0} ist das Instanzverzeichnis der registrierten Instanz mit dem Dienst {1} oder enthält "
     "es; nichts entfernt."},
    {"purge_registration_elsewhere",
     "The registration of {0} names the directory {1}, not {2}; nothing removed.",
     "Die Registrierung von {0} nennt das Verzeichnis {1}, nicht {2}; nichts entfernt."},
    {"purge_not_made",
     "{0} was not made by a creation of this instance (its config/backup/backups.conf does not "
     "record its files); nothing removed. --force deletes only the files and directories that a "
     "creation makes there.",
     "{0} wurde nicht von einer Erstellung dieser Instanz angelegt (ihre "
     "config/backup/backups.conf verzeichnet ihre Dateien nicht); nichts entfernt. --force "
     "löscht nur die Dateien und Verzeichnisse, die eine Erstellung dort anlegt."},
    {"purge_stays", "stays, not made by a creation: {0}",
     "bleibt, nicht von einer Erstellung angelegt: {0}"},
    {"purged_created", "Deleted what a creation makes in {0}.",
     "Was eine Erstellung in {0} anlegt, wurde gelöscht."},
    {"registration_left",
     "The registration of {0} is still there (the service may be marked for deletion while "
     "it runs); nothing deleted.",
     "Die Registrierung von {0} ist noch vorhanden (der Dienst ist vielleicht zum Löschen "
     "vorgemerkt, solange er läuft); nichts gelöscht."},
    {"files_kept", "Its files stay in place; --purge --domain-root DIR also deletes them.",
     "Ihre Dateien bleiben erhalten; --purge --domain-root DIR löscht sie ebenfalls."},
    {"purged", "Deleted the instance directory {0}.", "Das Instanzverzeichnis {0} wurde gelöscht."},
    {"purge_missing", "the instance directory {0} does not exist; nothing to delete.",
     "das Instanzverzeichnis {0} existiert nicht; nichts zu löschen."},
    {"purge_failed", "Could not delete {0}: {1}", "{0} konnte nicht gelöscht werden: {1}"},
    {"purge_mismatch", "The domain root {0} is not the holding directory {1} of the instance.",
     "Das Domänenverzeichnis {0} ist nicht das Verzeichnis {1}, das die Instanz enthält."},
    {"bad_server_id", "\"{0}\" is not a server identifier.", "\"{0}\" ist keine Serverkennung."},
    {"list_id", "ID", "KENNUNG"},
    {"list_domain", "DOMAIN", "DOMÄNE"},
    {"list_port", "PORT", "PORT"},
    {"list_state", "STATE", "ZUSTAND"},
    {"list_service", "SERVICE", "DIENST"},
    {"list_directory", "DIRECTORY", "VERZEICHNIS"},
    {"list_missing", "(missing)", "(fehlt)"},
    {"registry_unreadable",
     "The registry cannot be read (error code {0}): check that KORRIN_MACHINE_STATE names the "
     "machine state.",
     "Die Registrierung kann nicht gelesen werden (Fehlercode {0}): Prüfen Sie, ob "
     "KORRIN_MACHINE_STATE den Maschinenzustand nennt."},
    {"list_empty", "No instance is registered in {0}.", "Keine Instanz ist in {0} registriert."},
    {"removed_all", "Removed the registration of every instance ({0} unregistered).",
     "Die Registrierung aller Instanzen wurde entfernt ({0} abgemeldet)."},
    {"remove_all_unconfirmed",
     "remove-all unregisters every instance of this machine; give --yes to confirm.",
     "remove-all meldet alle Instanzen dieses Rechners ab; bestätigen Sie mit --yes."},
    {"config_store_created", "Configuration store ready: {0}", "Konfigurationsablage bereit: {0}"},
    {"snmp_installed", "Registered the SNMP sub-agent {0}.",
     "Der SNMP-Subagent {0} wurde registriert."},
    {"snmp_install_failed",
     "The SNMP sub-agent was not registered: the SNMP service has no agent list on this "
     "machine, or the sub-agent is registered already.",
     "Der SNMP-Subagent wurde nicht registriert: der SNMP-Dienst hat auf diesem Rechner keine "
     "Agentenliste, oder der Subagent ist bereits registriert."},
    {"snmp_uninstalled", "Removed the registration of the SNMP sub-agent.",
     "Die Registrierung des SNMP-Subagenten wurde entfernt."},
    {"snmp_uninstall_failed", "The SNMP sub-agent was not registered; nothing removed.",
     "Der SNMP-Subagent war nicht registriert; nichts entfernt."},
    {"hash_failed", "An empty password has no hash.", "Ein leeres Kennwort hat keinen Hash."},
    {"verify_match", "The password matches.", "Das Kennwort stimmt."},
    {"verify_mismatch", "The password does not match.", "Das Kennwort stimmt nicht."},
    {"state_unreadable", "Cannot read the machine state {0}: {1}",
     "Der Maschinenzustand {0} ist nicht lesbar: {1}"},
    {"output_unwritable", "Cannot write {0}: {1}", "{0} kann nicht geschrieben werden: {1}"},
    {"state_written", "Wrote {0} ({1} keys).", "{0} geschrieben ({1} Schlüssel)."},
    {"domain_unreadable", "Cannot read the domain file {0}: {1}.",
     "Die Domänendatei {0} ist nicht lesbar: {1}."},
    {"domain_too_large",
     "The domain file {0} is {1} bytes long; a domain file holds at most {2} bytes (1 MiB). "
     "Nothing was read.",
     "Die Domänendatei {0} ist {1} Bytes lang; eine Domänendatei umfasst höchstens {2} Bytes "
     "(1 MiB). Nichts wurde gelesen."},
    {"domain_stream_too_large",
     "The domain file {0} gives more than {1} bytes; a domain file holds at most {1} bytes "
     "(1 MiB). Nothing was parsed.",
     "Die Domänendatei {0} liefert mehr als {1} Bytes; eine Domänendatei umfasst höchstens {1} "
     "Bytes (1 MiB). Nichts wurde ausgewertet."},
    {"domain_syntax", "{0}:{1}:{2}: {3}", "{0}:{1}:{2}: {3}"},
    {"domain_unknown_key", "{0}:{1}:{2}: unknown key {3} here.",
     "{0}:{1}:{2}: unbekannter Schlüssel {3} an dieser Stelle."},
    {"domain_needs_string", "{0}:{1}:{2}: {3} must be a string.",
     "{0}:{1}:{2}: {3} muss eine Zeichenkette sein."},
    {"domain_needs_number", "{0}:{1}:{2}: {3} must be an integer or a string.",
     "{0}:{1}:{2}: {3} muss eine ganze Zahl oder eine Zeichenkette sein."},
    {"domain_needs_boolean", "{0}:{1}:{2}: {3} must be true or false.",
     "{0}:{1}:{2}: {3} muss true oder false sein."},
    {"domain_needs_table", "{0}:{1}:{2}: {3} must be a table ([{3}]).",
     "{0}:{1}:{2}: {3} muss eine Tabelle sein ([{3}])."},
    {"domain_needs_tables", "{0}:{1}:{2}: {3} must be a list of tables ([[{3}]]).",
     "{0}:{1}:{2}: {3} muss eine Liste von Tabellen sein ([[{3}]])."},
    {"domain_not_absolute", "{0}:{1}:{2}: {3} must be an absolute path.",
     "{0}:{1}:{2}: {3} muss ein absoluter Pfad sein."},
    {"domain_empty_value", "{0}:{1}:{2}: {3} is empty.", "{0}:{1}:{2}: {3} ist leer."},
    {"domain_inline_secret",
     "{0}:{1}:{2}: {3} is a password and never stands in the file: name its file ({3}_file) "
     "or an environment variable that holds it ({3}_env).",
     "{0}:{1}:{2}: {3} ist ein Kennwort und steht nie in der Datei: nennen Sie seine Datei "
     "({3}_file) oder eine Umgebungsvariable, die es enthält ({3}_env)."},
    {"domain_secret_twice", "{0}:{1}:{2}: {3}_file and {3}_env are both given; give one.",
     "{0}:{1}:{2}: {3}_file und {3}_env sind beide angegeben; geben Sie eines an."},
    {"domain_bad_state", "{0}:{1}:{2}: state must be \"present\" or \"absent\", not \"{3}\".",
     "{0}:{1}:{2}: state muss \"present\" oder \"absent\" sein, nicht \"{3}\"."},
    {"domain_purge_present",
     "{0}:{1}:{2}: purge = true removes the files of an absent instance; {3} is present.",
     "{0}:{1}:{2}: purge = true entfernt die Dateien einer abwesenden Instanz; {3} ist "
     "anwesend."},
    {"domain_missing_key", "{0}:{1}:{2}: {3} is missing.", "{0}:{1}:{2}: {3} fehlt."},
    {"domain_duplicate",
     "{0}:{1}:{2}: the instance {3} is described twice (first at line {4}); identifiers that "
     "differ in case only name one service.",
     "{0}:{1}:{2}: die Instanz {3} ist zweimal beschrieben (zuerst in Zeile {4}); Bezeichner, "
     "die sich nur in der Schreibweise unterscheiden, benennen einen Dienst."},
    {"domain_bad_server_id",
     "{0}:{1}:{2}: \"{3}\" is no server identifier: it names a directory of its own in the "
     "domain root and a service, so it is not \".\" or \"..\" and holds no slash, blank, "
     "quote, control character or shell special character.",
     "{0}:{1}:{2}: \"{3}\" ist keine Serverkennung: sie benennt ein eigenes Verzeichnis im "
     "Domänenverzeichnis und einen Dienst, ist also weder \".\" noch \"..\" und enthält "
     "weder Schrägstrich noch Leerzeichen, Anführungszeichen, Steuerzeichen oder "
     "Shell-Sonderzeichen."},
    {"domain_reserved_id",
     "{0}:{1}:{2}: {3} is the administration server's directory; describe it under [admin].",
     "{0}:{1}:{2}: {3} ist das Verzeichnis des Administrationsservers; beschreiben Sie ihn "
     "unter [admin]."},
    {"domain_instance_value", "{0}:{1}: {2}", "{0}:{1}: {2}"},
    {"domain_missing_field", "the required field {0} is missing.", "das Pflichtfeld {0} fehlt."},
    {"domain_missing_password",
     "the administration server is to be created, but its password is missing: give "
     "admin_password_file or admin_password_env.",
     "der Administrationsserver soll angelegt werden, aber sein Kennwort fehlt: geben Sie "
     "admin_password_file oder admin_password_env an."},
    {"plan_header", "Domain {0} as {1} describes it:", "Domäne {0}, wie {1} sie beschreibt:"},
    {"plan_with_files", "(and its files in {0})", "(mit seinen Dateien in {0})"},
    {"plan_difference", "{0} (now {1})", "{0} (jetzt {1})"},
    {"plan_secret_differs", "differs (a password; not shown)",
     "weicht ab (ein Kennwort; nicht angezeigt)"},
    {"plan_no_changes", "Nothing to change.", "Nichts zu ändern."},
    {"plan_changes", "{0} to change.", "{0} zu ändern."},
    {"apply_header", "Applying {1} to the domain {0}:", "{1} wird auf die Domäne {0} angewandt:"},
    {"apply_differs",
     "Nothing changed: these instances exist with other fields than the domain file gives. "
     "Give --replace to create them anew (their config/ is kept beside the new one), or "
     "change the file:",
     "Nichts geändert: diese Instanzen bestehen mit anderen Feldern, als die Domänendatei "
     "angibt. Geben Sie --replace an, um sie neu anzulegen (ihr config/ bleibt neben dem "
     "neuen erhalten), oder ändern Sie die Datei:"},
    {"apply_no_domain_root",
     "Nothing changed: the domain root {0} does not exist; create it, or describe the "
     "administration server ([admin]), whose creation makes it.",
     "Nichts geändert: der Domänenstamm {0} existiert nicht; legen Sie ihn an, oder "
     "beschreiben Sie den Administrationsserver ([admin]), dessen Anlegen ihn anlegt."},
    {"apply_refused", "Nothing changed: the creation of {0} is refused: {1}",
     "Nichts geändert: das Anlegen von {0} wird abgelehnt: {1}"},
    {"apply_failed",
     "{0}: {1} What this instance's creation made is undone; the instances listed before it "
     "are done. Run apply again once the cause is mended.",
     "{0}: {1} Was das Anlegen dieser Instanz gemacht hat, ist zurückgenommen; die davor "
     "genannten Instanzen sind erledigt. Führen Sie apply erneut aus, sobald die Ursache "
     "behoben ist."},
    {"applied_created", "created    {0}", "angelegt   {0}"},
    {"applied_replaced", "replaced   {0}", "ersetzt    {0}"},
    {"applied_removed", "removed    {0} (its files stay)",
     "entfernt   {0} (seine Dateien bleiben)"},
    {"applied_purged", "removed    {0} and its files in {1}",
     "entfernt   {0} mit seinen Dateien in {1}"},
    {"applied_unchanged", "unchanged  {0}", "unverändert {0}"},
    {"apply_changed", "Done.", "Erledigt."},
};

// Reads the ICU default locale id and extracts only its language subtag. Every German region, for
// example de_AT or de_CH, therefore yields "de" and counts as German. Any other language, or a
// failed call, counts as English.
bool is_german() {
    // Sized with ICU's limit for a language code and zero-filled, so the strcmp below reads a
    // terminated string even if the call writes nothing into it.
    char language[ULOC_LANG_CAPACITY] = "";
    // ICU expects the status to enter the call without an error. Any error the call sets makes the
    // answer English.
    UErrorCode status = U_ZERO_ERROR;
    // uloc_getDefault gives ICU's default locale id, and uloc_getLanguage copies only the language
    // subtag of that id into the buffer.
    uloc_getLanguage(uloc_getDefault(), language, sizeof language, &status);
    // Both tests are needed: after a failed call the buffer is not looked at. After a successful
    // one only the exact code "de" matches, because strcmp is exact and case-sensitive.
    return U_SUCCESS(status) && std::strcmp(language, "de") == 0;
}

}  // namespace

// Answers from a function-local static, so is_german runs once, on the first call. Its answer
// holds for the rest of the process, and a later change of the ICU default locale does not switch
// the language of messages. Since C++11 such a static is initialised only once, even when several
// threads make the first call at the same time.
bool german_locale() {
    static const bool german = is_german();
    return german;
}

// Finds the row for key, chooses the column with german_locale(), and copies the pattern into a
// new string, replacing each {digit} whose digit indexes an element of arguments. Example: key
// "port_in_domain" with {"8080", "web1", "/srv/d"} in an English locale gives "port 8080 is
// already the HTTP port of the instance web1 of this domain (/srv/d)." The key must be a non-null,
// null-terminated string: it is compared with strcmp, and if no row matches it is viewed as the
// pattern.
std::string tool_text(const char* key, std::initializer_list<std::string> arguments) {
    // Default when the loop finds no row: the key text becomes the pattern, and any {N} sequences
    // it holds are still expanded.
    std::string_view pattern = key;
    // A linear search on each call with no index built, so the cost grows with how far down the
    // table the key stands.
    for (const ToolText& text : kTexts) {
        if (std::strcmp(text.key, key) == 0) {
            // german_locale() is consulted only once a row matches, and the break makes the first
            // matching row final.
            pattern = german_locale() ? text.german : text.english;
            break;
        }
    }
    // Built fresh on each call and returned by value. The pattern view points either into the
    // static table or at the caller's key, and both outlive this call.
    std::string out;
    // A single pass over the pattern. Ordinary characters and braces that do not form a
    // placeholder are copied one at a time, so the pattern's bytes, including the UTF-8 of the
    // German texts, reach the output unchanged.
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A placeholder is exactly three characters: an opening brace, one decimal digit and a
        // closing brace. The bound i + 2 < size keeps pattern[i + 2] inside the view. Only {0} to
        // {9} are recognised: in "{10}" the third character is '0', so the whole sequence is
        // copied as plain text. Braces around anything else, such as "{x}", are copied as well.
        bool placeholder = pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
                           pattern[i + 1] >= '0' && pattern[i + 1] <= '9';
        // The digit's value, taken as its distance from '0'. When the characters are not a
        // placeholder, this 0 is never used.
        size_t index = placeholder ? static_cast<size_t>(pattern[i + 1] - '0') : 0;
        // A digit beyond the arguments given leaves the placeholder in the output as written.
        // tool_text("usage_hint") with no arguments returns the English hint with "{0}" still in
        // it.
        if (placeholder && index < arguments.size()) {
            // begin()[index] indexes the initializer_list through its pointer iterator, and the
            // chosen argument's bytes are appended whatever they contain.
            out += arguments.begin()[index];
            // Skips the digit and the closing brace, so after the loop's ++i the next character
            // read is the one after '}'. A substituted argument is never rescanned, so braces
            // inside an argument's value are output as they are.
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace carvel::cli
