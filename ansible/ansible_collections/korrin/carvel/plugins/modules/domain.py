#!/usr/bin/python
# -*- coding: utf-8 -*-
# Makes the target hold the domain that a carvelctl domain file describes.
# carvelctl does the work and answers in JSON; this module only chooses plan
# or apply, and turns the answer into changed, diff and failure.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: domain
short_description: Make a machine hold the server domain a domain file describes
description:
  - Runs C(carvelctl apply) with a domain file on the target: it creates the
    instances that are missing, removes those marked C(absent) (their files
    only with C(purge = true)) and leaves the rest alone. A second run of the
    same file changes nothing and reports C(changed=false).
  - In check mode it runs C(carvelctl plan) only, which changes nothing.
  - With C(--diff) it shows each instance to create or remove and each field
    that differs, passwords as C((secret)).
  - Refusals change nothing. A creation that fails is undone; the instances
    created or removed before it stay so, and a later run retries the rest.
options:
  path:
    description: The domain file (TOML) on the target.
    type: path
    required: true
  carvelctl:
    description: The carvelctl program on the target, by path or by a name looked up in PATH.
    type: str
    default: carvelctl
  replace:
    description:
      - Create anew each instance whose fields differ from the file, keeping
        its old C(config/) beside the new one (C(carvelctl apply --replace)).
      - Without it such an instance fails the task and nothing changes.
    type: bool
    default: false
notes:
  - Passwords are never written in the domain file; they come from files or
    environment variables on the target. Set the latter with the task's
    C(environment) keyword, from a vault.
author:
  - Korrin provisioning team
"""

EXAMPLES = r"""
- name: The web tier's domain
  korrin.carvel.domain:
    path: /etc/korrin/domain.toml
    carvelctl: /opt/korrin/bin/carvelctl
  environment:
    JMS_PW: "{{ vault_jms_password }}"
"""

RETURN = r"""
instances:
  description: Each instance of the file with what was (or, in check mode, would be) done.
  returned: always
  type: list
  elements: dict
  sample:
    - server_id: web1
      kind: server
      action: create
      result: created
      instance_directory: /srv/korrin/domains/d1/web1
      service_name: web1
      purge: false
      differences: []
exit_status:
  description: >-
    The exit status of carvelctl: 0, or 3 from a plan with something to do.
    (Not C(rc), which Ansible takes for a failure when it is not 0.)
  returned: always
  type: int
"""

import json

from ansible.module_utils.basic import AnsibleModule

PLAN_CHANGES = 3  # carvelctl plan: something would change


def run_carvelctl(module, program, arguments):
    command = [program, "--json"] + arguments
    rc, out, err = module.run_command(command, check_rc=False)
    try:
        result = json.loads(out)
    except ValueError:
        module.fail_json(
            msg="%s gave no result: %s" % (" ".join(command), (err or out).strip()), exit_status=rc
        )
    for warning in result.get("warnings", []):
        module.warn(warning)
    return rc, result


def diff_of(path, instances):
    """Before and after as text: one block per instance that changes."""
    before, after = [], []
    for instance in instances:
        action = instance["action"]
        head = "[%s] %s\n" % (instance["server_id"], instance["instance_directory"])
        if action == "create":
            after.append(head)
        elif action == "remove":
            before.append(head)
            if not instance["purge"]:
                after.append("%s  (files kept, no longer registered)\n" % head)
        elif action == "differs":
            before.append(head)
            after.append(head)
            for difference in instance["differences"]:
                field = difference["field"]
                if difference["secret"]:
                    before.append("  %s = (secret)\n" % field)
                    after.append("  %s = (secret, changed)\n" % field)
                else:
                    before.append("  %s = %s\n" % (field, difference["current"]))
                    after.append("  %s = %s\n" % (field, difference["wanted"]))
    return {
        "before": "".join(before),
        "after": "".join(after),
        "before_header": path + " (on the machine)",
        "after_header": path,
    }


def main():
    module = AnsibleModule(
        argument_spec=dict(
            path=dict(type="path", required=True),
            carvelctl=dict(type="str", default="carvelctl"),
            replace=dict(type="bool", default=False),
        ),
        supports_check_mode=True,
    )
    path = module.params["path"]
    program = module.params["carvelctl"]
    if "/" not in program:
        program = module.get_bin_path(program, required=True)

    if module.check_mode:
        rc, result = run_carvelctl(module, program, ["plan", path])
        instances = result.get("instances", [])
        if rc not in (0, PLAN_CHANGES):
            module.fail_json(msg=result.get("error", "carvelctl plan failed"), exit_status=rc)
        differing = [i["server_id"] for i in instances if i["action"] == "differs"]
        if differing and not module.params["replace"]:
            # What apply would refuse, check mode reports as the failure it would be.
            module.fail_json(
                msg="These instances differ from the domain file; replace=true would "
                "create them anew: " + ", ".join(differing),
                instances=instances,
                exit_status=rc,
            )
        changed = rc == PLAN_CHANGES
    else:
        arguments = ["apply", path] + (["--replace"] if module.params["replace"] else [])
        rc, result = run_carvelctl(module, program, arguments)
        instances = result.get("instances", [])
        if rc != 0:
            # Instances done before the failure stay done: report them truthfully.
            done = any(i.get("result", "unchanged") != "unchanged" for i in instances)
            module.fail_json(
                msg=result.get("error", "carvelctl apply failed"),
                changed=done,
                instances=instances,
                exit_status=rc,
            )
        changed = bool(result.get("changed"))

    outcome = dict(changed=changed, instances=instances, exit_status=rc)
    if module._diff and changed:
        outcome["diff"] = diff_of(path, instances)
    module.exit_json(**outcome)


if __name__ == "__main__":
    main()
