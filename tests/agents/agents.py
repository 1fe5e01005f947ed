# SPDX-License-Identifier: MIT
"""The real agents, each with folders of the test's own and a stand-in for its model server."""
import json
import os
import pathlib
import re
import time

import models
from terminal import TimedOut, wait_until

CLAUDE_VERSION, CODEX_VERSION = "2.1.331", "0.169.0"
KEY = "sk-ant-test-0123456789012345678901234567890123456789"


class Agent:
    """`settings` is the file that configures the agent's hooks."""

    def __init__(self, folder, programs, terminals):
        self.home = pathlib.Path(folder)
        self.project = self.home / "proj"
        self.programs, self.terminals = programs, terminals
        self.project.mkdir(parents=True)
        self.config.mkdir()
        # Where the relay finds the agent, to ask for its version.
        self.path = self.home / "bin"
        self.path.mkdir()
        (self.path / self.name.split()[0]).symlink_to(self.command()[0])
        self.configure()
        self.terminal = None

    def environment(self):
        return {"HOME": self.home, "PATH": os.environ["PATH"], "LANG": "C.UTF-8",
                "TERM": "xterm-256color", "DISABLE_TELEMETRY": "1"}

    def start(self, *arguments):
        self.terminal = self.terminals.start([*self.command(), *arguments], self.project,
                                             self.environment())
        self.reach_prompt()
        return self

    def submit(self, text):
        self.terminal.write(text)
        time.sleep(0.3)
        self.terminal.keys("Enter")

    def run(self, script):
        self.submit(f"SCRIPT {script}")

    def clear_input(self):
        """An interrupted prompt comes back into the input."""
        self.terminal.keys("C-u")

    def restart(self):
        self.close()
        end_processes(self.home)
        return self.start()

    def close(self):
        if self.terminal:
            self.terminal.close()
            self.terminal = None


class Claude(Agent):
    name = "claude"
    yes, dialog, done = "Enter", r"Do you want to (proceed|create|allow)", r"All done\."

    @property
    def config(self):
        return self.home / ".claude"

    @property
    def settings(self):
        return self.config / "settings.json"

    def configure(self):
        self.model = models.claude()
        project = {"hasTrustDialogAccepted": True, "hasCompletedProjectOnboarding": True}
        (self.config / ".claude.json").write_text(json.dumps({
            "hasCompletedOnboarding": True, "lastOnboardingVersion": CLAUDE_VERSION,
            "theme": "dark", "customApiKeyResponses": {"approved": [KEY[-20:]], "rejected": []},
            "projects": {str(self.project): project}}))
        self.settings.write_text(json.dumps({"permissions": {"defaultMode": "default"}}))

    def environment(self):
        return {**super().environment(), "CLAUDE_CONFIG_DIR": self.config,
                "ANTHROPIC_BASE_URL": self.model.address, "ANTHROPIC_API_KEY": KEY,
                "DISABLE_AUTOUPDATER": "1", "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1"}

    def command(self):
        return [self.programs / "@anthropic-ai/claude-code/bin/claude.exe"]

    def reach_prompt(self):
        self.terminal.shows(r"Make auto mode your default|manual mode on|\? for shortcuts", 60)
        time.sleep(0.5)
        if "auto mode your default" in self.terminal.screen():
            self.terminal.keys("Down")
            time.sleep(0.3)
            self.terminal.keys("Enter")
            self.terminal.shows(r"manual mode on|\? for shortcuts")
        time.sleep(0.5)


class Codex(Agent):
    name = "codex"
    yes, dialog, done = "y", r"Would you like to", r"All done\."
    arguments = ()

    @property
    def config(self):
        return self.home / ".codex"

    @property
    def settings(self):
        return self.config / "hooks.json"

    def configure(self):
        self.model = models.codex()
        (self.config / "config.toml").write_text(f'''model = "gpt-6-sol"
model_provider = "fake"
approval_policy = "on-request"
sandbox_mode = "read-only"
check_for_update_on_startup = false
[model_providers.fake]
name = "fake"
base_url = "{self.model.address}/v1"
wire_api = "responses"
[analytics]
enabled = false
[projects."{self.project}"]
trust_level = "trusted"
''')

    def environment(self):
        return {**super().environment(), "CODEX_HOME": self.config}

    def command(self):
        platform = next((self.programs / "@openai").glob("codex-linux-*"))
        return [next(platform.glob("vendor/*/bin/codex")), *self.arguments]

    def reach_prompt(self):
        # The input box is drawn some seconds before the question about hooks: keys that are
        # sent meanwhile would answer it.
        self.terminal.shows(r"~/proj", 60)
        if self.has_new_hooks():
            self.terminal.shows("Hooks need review", 60)
            time.sleep(0.5)
            self.terminal.keys("Down")
            time.sleep(0.3)
            self.terminal.keys("Enter")
            wait_until(lambda: "Hooks need review" not in self.terminal.screen(),
                       "the question about hooks is answered")
        time.sleep(1)
        self.terminal.shows(r"Ask Codex to do anything|for shortcuts|›")

    def has_new_hooks(self):
        return self.settings.exists() and '"hooks": {"' in self.settings.read_text() and (
            "trusted_hash" not in (self.config / "config.toml").read_text())

    @property
    def socket(self):
        return self.config / "app-server-control" / "app-server-control.sock"


class CodexAlone(Codex):
    """Codex without its daemon: only hooks tell of it."""
    name = "codex --no-daemon"
    arguments = ("--no-daemon",)


def processes_of(folder):
    """The ids of the processes that were given this folder as their home."""
    wanted, found = f"HOME={folder}\0".encode(), []
    for entry in pathlib.Path("/proc").iterdir():
        if not re.fullmatch(r"\d+", entry.name) or int(entry.name) == os.getpid():
            continue
        try:
            if wanted in (entry / "environ").read_bytes():
                found.append(int(entry.name))
        except OSError:
            continue
    return found


def end_processes(folder):
    """Ends what an agent left behind, its daemon say, by id."""
    import signal
    for number in (signal.SIGTERM, signal.SIGKILL):
        for process in processes_of(folder):
            try:
                os.kill(process, number)
            except ProcessLookupError:
                pass
        try:
            wait_until(lambda: not processes_of(folder), "the agents' processes end", 3)
            return
        except TimedOut:
            continue
