// Keeps a catalogue open in one of the process-wide slots for the length of a
// scope, so that every path out of an operation closes it exactly once.
#pragma once

#include "support/message_catalog.h"

namespace carvel {

class CatalogScope {
  public:
    // Opens bundle `name` under `root` in the default locale into `slot`.
    CatalogScope(MessageCatalog& slot, const char* root, const char* name) : slot_(slot) {
        slot_ = open_catalog(root, name, default_locale());
    }
    ~CatalogScope() {
        close_catalog(slot_);
        slot_ = nullptr;
    }
    CatalogScope(const CatalogScope&) = delete;
    CatalogScope& operator=(const CatalogScope&) = delete;

  private:
    MessageCatalog& slot_;
};

}  // namespace carvel
