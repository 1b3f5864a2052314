// The text of backups.conf: a version line, the settings, the entries and the
// tags, each section closed by an empty line, and the "--EOF--" end line.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "support/backup_store.h"

namespace carvel {

// Reads settings, entries and tags of the index text into the store, from the
// line after the version line to "--EOF--" or the end of the text.
void read_backup_index(std::string_view text, BackupStore& store);

// The same for the rest of the stream, read whole. Returns false when reading
// failed; the store then holds what the text read before the failure gave.
bool read_backup_index(std::FILE* stream, BackupStore& store);

// The whole index as close_backup_store writes it.
std::string format_backup_index(const BackupStore& store);

}  // namespace carvel
