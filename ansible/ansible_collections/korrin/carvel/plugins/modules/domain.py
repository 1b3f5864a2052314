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
  - Runs C(carvelctl apply) with a domain file on the target, which creates the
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
  secret_env:
    description:
      - Environment variables for carvelctl, by name, such as those the domain
        file names for its passwords (C(jms_password_env = "JMS_PW")).
      - Marked C(no_log), so its values appear in no output, also not at
        C(-vvv), where the task keyword C(environment) shows its values in the
        command it runs.
    type: dict
    default: {}
notes:
  - Passwords are never written in the domain file; they come from files or
    environment variables on the target. Give the latter with C(secret_env),
    from a vault, never with the task's C(environment) keyword.
  - A password file on the target can be delivered by a copy task marked
    C(no_log=true).
author:
  - Korrin provisioning team
"""

EXAMPLES = r"""
- name: The web tier's domain
  korrin.carvel.domain:
    path: /etc/korrin/domain.toml
    carvelctl: /opt/korrin/bin/carvelctl
    secret_env:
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
SHOWN_OUTPUT = 2000  # of an answer that is not carvelctl's, in the failure message

# What every instance of carvelctl's answer carries, and its type.
INSTANCE_FIELDS = (
    ("server_id", str),
    ("action", str),
    ("instance_directory", str),
    ("purge", bool),
    ("differences", list),
)


def is_text_list(value):
    return isinstance(value, list) and all(isinstance(item, str) for item in value)


def difference_problem(difference):
    if not isinstance(difference, dict):
        return "a difference is no object"
    if not isinstance(difference.get("field"), str) or not isinstance(
        difference.get("secret"), bool
    ):
        return "a difference names no field"
    if not difference["secret"] and not all(
        isinstance(difference.get(key), str) for key in ("wanted", "current")
    ):
        return "a difference has no values"
    return None


def instance_problem(instance):
    if not isinstance(instance, dict):
        return "an instance is no object"
    for key, kind in INSTANCE_FIELDS:
        if not isinstance(instance.get(key), kind):
            return "an instance has no %s" % key
    for difference in instance["differences"]:
        problem = difference_problem(difference)
        if problem:
            return problem
    return None


def result_problem(result):
    """What keeps carvelctl's answer from being the object this module reads, or None."""
    if not isinstance(result, dict):
        return "not a JSON object"
    if not is_text_list(result.get("warnings", [])):
        return "warnings is no list of texts"
    if not isinstance(result.get("error", ""), str):
        return "error is no text"
    instances = result.get("instances", [])
    if not isinstance(instances, list):
        return "instances is no list"
    for instance in instances:
        problem = instance_problem(instance)
        if problem:
            return problem
    return None


def run_carvelctl(module, program, arguments):
    command = [program, "--json"] + arguments
    secret_env = dict((name, str(value)) for name, value in module.params["secret_env"].items())
    rc, out, err = module.run_command(command, check_rc=False, environ_update=secret_env)
    try:
        result = json.loads(out)
    except (ValueError, RecursionError):
        result = None
        problem = "not JSON" if out.strip() else "no output"
    else:
        problem = result_problem(result)
    if problem:
        shown = (err or out).strip()[:SHOWN_OUTPUT]
        module.fail_json(
            msg="%s gave no result (%s): %s" % (" ".join(command), problem, shown),
            exit_status=rc,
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
            secret_env=dict(type="dict", default={}, no_log=True),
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
