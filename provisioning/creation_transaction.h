// The frame around one creation: the domain's lock from the checks to the
// end, and the record of what the creation made, so that a failure can be
// taken back as the caller asked.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "provisioning/creation_options.h"
#include "provisioning/instance_spec.h"
#include "provisioning/registration_undo.h"
#include "support/domain_lock.h"
#include "support/error_message.h"

namespace carvel {

class CreationTransaction {
  public:
    // Takes the domain's lock (unless the caller holds it and says so in the
    // options) and starts recording what the file utilities make.
    CreationTransaction(const InstanceSpec& spec, const CreationOptions& options);
    ~CreationTransaction();
    CreationTransaction(const CreationTransaction&) = delete;
    CreationTransaction& operator=(const CreationTransaction&) = delete;

    // Also locks the domain root once it exists (the administration server
    // makes it with its parents).
    void domain_root_made(const InstanceSpec& spec);

    // Notes the platform state before the service step, and after it whether
    // the step created the service.
    void before_service(const InstanceSpec& spec, bool is_server);
    void service_installed(bool created);

    // Passes the creation's result on: success keeps everything made; a
    // failure is taken back as the options ask and its remains are reported.
    ErrorMessage finish(ErrorMessage result);

  private:
    struct FileRecord;
    // What the creation made so far, as the options report it.
    std::vector<std::string> made(bool with_replaced) const;

    CreationOptions options_;
    std::optional<DomainLock> domain_lock_;
    std::unique_ptr<FileRecord> files_;
    std::optional<RegistrationUndo> registration_;
};

}  // namespace carvel
