// The document root of a new instance: created when missing and, while it has
// no home page, filled with the default documents that docs.lst names.
#pragma once

#include "provisioning/instance_spec.h"
#include "support/error_message.h"

namespace carvel {

// Creates doc_root with its parents when needed. When it holds neither
// home.html nor index.html, copies every document listed in
// <server root>/lib/install/templates/docs.lst into it; '#' lines and empty
// lines are skipped, and sub-directories of an entry are not created.
ErrorMessage populate_doc_root(const InstanceSpec& spec);

}  // namespace carvel
