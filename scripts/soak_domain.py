#!/usr/bin/env python3
"""Soak of one domain through every entry point at once.

Rounds of concurrent operations on one domain (the server root of a copy of
the sample installation, where the web form creates its instances too): form
posts to newinst, create-server, remove-instance --purge, apply and plan of
changing domain files, and now and then a SIGKILL of one of them. After each
round, once the documented recovery has run for what a kill left, the
invariants are checked:

  - every registered instance of the domain has a complete tree;
  - every directory in the domain is the installation's own, a registered
    instance, one the form reported moved aside (broken.<id>.<n>), or the
    foreign project folder planted there, which nothing may touch;
  - no file outside the instances changed (the installation, the project
    folder, a folder beside the domain);
  - plan of the domain file that a final apply of the round made true exits 0.

Usage: soak_domain.py CARVELCTL NEWINST SAMPLE_INSTALL SECONDS [WORK_DIR]
Prints the operations of each kind, the kills, the longest operation and
every broken invariant; exits 1 when one broke.
"""

import hashlib
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SERVER_IDS = ["s0", "s1", "s2", "s3"]
FORM_IDS = ["f0", "f1", "f2"]
SERVER_URL = "http://admin.example:8888"
# The entries of a complete instance tree (the administration server's are
# checked for what both kinds have).
COMPLETE = ["config/server.xml", "config/init.conf", "config/obj.conf",
            "config/backup/backups.conf", "bin/startserv.bat", "bin/stopserv.bat"]


class Soak:
    def __init__(self, carvelctl, newinst, sample, seconds, work):
        self.carvelctl = carvelctl
        self.newinst = newinst
        self.seconds = seconds
        self.work = work
        self.root = os.path.join(work, "install")
        self.docs = os.path.join(work, "docs")
        self.outside = os.path.join(work, "outside")
        self.project = os.path.join(self.root, "projects", "webapp")
        shutil.copytree(sample, self.root, symlinks=True)
        os.makedirs(self.docs)
        os.makedirs(self.outside)
        os.makedirs(os.path.join(self.project, "config"))
        os.makedirs(os.path.join(self.project, "src"))
        self.write(os.path.join(self.project, "config", "server.xml"), "<mine/>\n")
        self.write(os.path.join(self.project, "src", "main.c"), "int main() {}\n")
        self.write(os.path.join(self.outside, "notes.txt"), "keep me\n")
        self.admin_pw = os.path.join(work, "admin.pw")
        self.write(self.admin_pw, "adminadmin\n", 0o600)
        self.env = dict(os.environ)
        self.env["KORRIN_MACHINE_STATE"] = os.path.join(work, "machine-state.db")
        self.env["JMS_PW"] = "mq-secret"
        self.env["LANG"] = "C"
        self.own_entries = sorted(os.listdir(self.root))  # the installation's, and projects
        self.untouchable = self.picture()
        self.counts = {}
        self.kills = 0
        self.recovered = 0
        self.moved_aside = set()
        self.left_behind = set()
        self.longest = (0.0, "")
        self.broken = []
        self.lock = threading.Lock()
        self.port = 20000 + random.randrange(20000)

    @staticmethod
    def write(path, text, mode=0o644):
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        os.chmod(path, mode)

    def next_port(self):
        with self.lock:
            self.port += 1
            return self.port

    # Every file that no operation may change, with a digest of its bytes.
    def picture(self):
        files = {}
        tops = [os.path.join(self.root, entry) for entry in ("lib", "setup", "projects")]
        tops.append(self.outside)
        for top in tops:
            for folder, _, names in os.walk(top):
                files[folder] = "directory"
                for name in names:
                    path = os.path.join(folder, name)
                    with open(path, "rb") as data:
                        files[path] = hashlib.sha256(data.read()).hexdigest()
        return files

    def carvelctl_command(self, *arguments):
        return [self.carvelctl] + list(arguments)

    def domain_file(self, number):
        present = random.sample(SERVER_IDS, random.randint(1, len(SERVER_IDS)))
        lines = [
            'server_root = "%s"' % self.root, 'domain_root = "%s"' % self.root, "",
            "[defaults]", 'server_name = "web1.example.com"', 'java_home = "/opt/java"',
            "jms_port = 7676", 'jms_user = "mq"', 'jms_password_env = "JMS_PW"', "",
            "[admin]", 'admin_user = "admin"', 'admin_password_file = "%s"' % self.admin_pw,
            "port = %d" % self.next_port(), 'doc_root = "%s/admin"' % self.docs,
        ]
        for server_id in SERVER_IDS:
            lines += ["", "[[instance]]", 'server_id = "%s"' % server_id]
            if server_id in present:
                lines += ["port = %d" % (18000 + SERVER_IDS.index(server_id)),
                          'doc_root = "%s/%s"' % (self.docs, server_id)]
            else:
                lines += ['state = "absent"', "purge = %s" % random.choice(["true", "false"])]
        path = os.path.join(self.work, "domain-%d.toml" % number)
        self.write(path, "\n".join(lines) + "\n")
        return path

    def form_post(self):
        server_id = random.choice(FORM_IDS)
        body = ("servname=www.example.com&servport=%d&servid=%s&mtahost=mail.example.com"
                "&dns=off&docroot=%s/%s" % (self.next_port(), server_id, self.docs, server_id))
        env = dict(self.env)
        env.update({"REQUEST_METHOD": "POST", "WENDREL_ROOT": self.root,
                    "SERVER_NAME": "admin.example", "SERVER_URL": SERVER_URL,
                    "SCRIPT_NAME": "/https-admserv/bin/newinst",
                    "CONTENT_TYPE": "application/x-www-form-urlencoded",
                    "CONTENT_LENGTH": str(len(body)), "HTTP_ORIGIN": SERVER_URL})
        return "form post", [self.newinst], env, body

    def operation(self, number):
        kind = random.choice(["form post", "create-server", "remove-instance", "apply", "plan"])
        if kind == "form post":
            return self.form_post()
        if kind == "create-server":
            server_id = random.choice(SERVER_IDS)
            command = self.carvelctl_command(
                "create-server", "--server-root", self.root, "--domain-root", self.root,
                "--server-id", server_id, "--doc-root", "%s/%s" % (self.docs, server_id),
                "--port", str(self.next_port()), "--server-name", "web1.example.com")
            if random.random() < 0.3:
                command.append("--replace")
            return kind, command, self.env, ""
        if kind == "remove-instance":
            server_id = random.choice(SERVER_IDS + FORM_IDS)
            command = self.carvelctl_command("remove-instance", server_id, "--purge",
                                             "--domain-root", self.root)
            if random.random() < 0.3:
                command.append("--force")
            return kind, command, self.env, ""
        path = self.domain_file(number)
        command = self.carvelctl_command(kind, path)
        if kind == "apply" and random.random() < 0.5:
            command.append("--replace")
        return kind, command, self.env, ""

    def run_one(self, number, kill_after):
        kind, command, env, body = self.operation(number)
        started = time.monotonic()
        process = subprocess.Popen(command, env=env, stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        killed = False
        try:
            process.communicate(body.encode(), timeout=kill_after)
        except subprocess.TimeoutExpired:
            process.send_signal(signal.SIGKILL)
            process.wait()
            killed = process.returncode == -signal.SIGKILL
        elapsed = time.monotonic() - started
        with self.lock:
            self.counts[kind] = self.counts.get(kind, 0) + 1
            self.kills += killed
            if elapsed > self.longest[0]:
                self.longest = (elapsed, kind)

    def run_carvelctl(self, *arguments):
        return subprocess.run(self.carvelctl_command(*arguments), env=self.env,
                              capture_output=True, text=True, check=False)

    def registered(self):
        listed = self.run_carvelctl("list", "--json", "--domain-root", self.root)
        if listed.returncode != 0:
            self.broken.append("list failed: " + listed.stderr.strip())
            return {}
        return {item["server_id"]: item for item in json.loads(listed.stdout)["instances"]}

    # Its files there and its backup index written whole: a creation writes
    # the index last, so one killed before it is not complete.
    @staticmethod
    def complete(directory):
        if not all(os.path.isfile(os.path.join(directory, entry)) for entry in COMPLETE):
            return False
        with open(os.path.join(directory, "config/backup/backups.conf"), "rb") as index:
            return index.read().endswith(b"--EOF--\n")

    # What a kill left: the documented recovery, once registered and once
    # forced, for every instance that is incomplete or unregistered.
    def recover(self):
        registered = self.registered()
        for entry in sorted(os.listdir(self.root)):
            directory = os.path.join(self.root, entry)
            if entry in self.own_entries or entry.startswith("broken.") or \
                    not os.path.isdir(directory):
                continue
            if entry in registered and self.complete(directory):
                continue
            arguments = ["remove-instance", entry, "--purge", "--domain-root", self.root]
            purge = self.run_carvelctl(*arguments)
            if purge.returncode != 0:
                purge = self.run_carvelctl(*(arguments + ["--force"]))
            self.recovered += 1
            if os.path.isdir(directory) and "stays, not made by a creation" in purge.stdout:
                # Reported as left behind (a configuration a killed
                # replacement had moved aside): the administrator's to look
                # at, and taken away here so that the rounds go on.
                self.left_behind.add(entry)
                shutil.rmtree(directory)
        for server_id, item in registered.items():
            if not item["directory_exists"]:
                self.run_carvelctl("remove-instance", server_id, "--domain-root", self.root)
                self.recovered += 1

    def check(self, round_number, last_file):
        where = "round %d: " % round_number
        registered = self.registered()
        for server_id, item in registered.items():
            if not self.complete(item["instance_directory"]):
                self.broken.append(where + "registered %s has no complete tree" % server_id)
        for entry in sorted(os.listdir(self.root)):
            if entry in self.own_entries or entry in registered:
                continue
            if entry.startswith("broken."):
                self.moved_aside.add(entry)
                continue
            self.broken.append(where + "unregistered directory %s" % entry)
        if self.picture() != self.untouchable:
            self.broken.append(where + "files outside the instances changed")
        applied = self.run_carvelctl("apply", last_file, "--replace")
        plan = self.run_carvelctl("plan", last_file)
        if applied.returncode != 0 or plan.returncode != 0:
            self.broken.append(where + "plan after apply exits %d (apply %d: %s)" % (
                plan.returncode, applied.returncode, (applied.stderr + plan.stdout).strip()))

    def run(self):
        deadline = time.monotonic() + self.seconds
        round_number = 0
        number = 0
        last_file = self.domain_file(0)
        while time.monotonic() < deadline:
            round_number += 1
            threads = []
            for _ in range(4):
                number += 1
                kill_after = random.uniform(0.005, 0.1) if random.random() < 0.15 else None
                threads.append(threading.Thread(target=self.run_one, args=(number, kill_after)))
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            self.recover()
            number += 1
            last_file = self.domain_file(number)
            self.check(round_number, last_file)
        self.report(round_number)
        return 1 if self.broken else 0

    def report(self, rounds):
        print("domain soak: %d rounds in %d s" % (rounds, self.seconds))
        for kind in sorted(self.counts):
            print("  %-16s %d" % (kind, self.counts[kind]))
        print("  kills            %d (recoveries %d)" % (self.kills, self.recovered))
        print("  moved aside      %d (reported by the form)" % len(self.moved_aside))
        print("  left behind      %d (reported by a forced purge)" % len(self.left_behind))
        print("  longest          %.2f s (%s)" % self.longest)
        print("  broken invariants %d" % len(self.broken))
        for problem in self.broken[:20]:
            print("    " + problem.replace("\n", "\n      ")[:2000])


def main():
    if len(sys.argv) not in (5, 6):
        print(__doc__.strip().splitlines()[-4], file=sys.stderr)
        return 2
    carvelctl, newinst, sample, seconds = sys.argv[1:5]
    work = sys.argv[5] if len(sys.argv) == 6 else tempfile.mkdtemp(prefix="carvel-soak-")
    try:
        return Soak(os.path.abspath(carvelctl), os.path.abspath(newinst),
                    os.path.abspath(sample), int(seconds), os.path.abspath(work)).run()
    finally:
        if len(sys.argv) == 5:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
