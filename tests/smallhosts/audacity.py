#!/usr/bin/env python3
"""An LV2 plug-in in Audacity, headless, through Audacity's own scripting.

    audacity.py WORK LV2_DIR URI CLIP OUT [SYMBOL=VALUE ...]

Audacity runs on a private Xvfb display with a home, configuration, data,
cache, project and temporary folder of its own under WORK (its project
database's temporary files would go to /var/tmp), so the user's settings and
projects are never touched, and LV2_PATH names LV2_DIR first. Audacity adds
the system's LV2 folders after it, so it also finds every LV2 installed on the
machine; another copy of the plug-in there is reported (lilv ignores it).

1. Audacity is started once and left to find and check its plug-ins. When its
   plug-in registry names URI, that pass is over (Audacity writes the registry
   once, after checking every new plug-in), and Audacity is ended: a machine's
   other LV2s may have failed the check, and Audacity would now wait on a dialog
   listing them. The registry must list the plug-in as valid and enabled.
2. The settings are written where Audacity keeps the effect's current settings.
   Audacity 3.2 takes an LV2 effect's parameters from a script command, answers
   OK, and applies the effect's current settings instead (its issue 3821: the
   settings of a real-time capable effect never reach a macro), so a command
   cannot carry them; the current settings are what a user's last use leaves.
3. Audacity is started again (nothing new to check, so no dialog) with
   mod-script-pipe enabled, and through the pipe imports CLIP, selects all,
   applies the plug-in with its current settings, exports OUT as 32-bit float
   WAV at CLIP's rate, saves the project and quits. New projects get CLIP's
   rate: Audacity 3.7 leaves a project at its default rate when a file is
   imported into it, and exports at the project's rate (a 48 kHz clip came out
   at 44.1 kHz). After Exit: the pipe is closed, as a script's end closes it:
   Audacity's pipe thread waits in fgets() holding the stream's lock, and
   Debian 13's exit() waits for that lock.

Audacity 3.7 crashes while quitting through its script pipe, with or without
an effect applied: Exit: closes the project on the main thread while the pipe's
thread still holds it, and the project is destroyed on that thread
(~AudacityProject, ~ToolManager, Observer::Subscription::Reset), or the main
thread then updates the menus of the freed project
(CommandManager::ModifyUndoMenuItems, UpdateMenus). Such a crash is a NOTE when
the plug-in's library was already unloaded as Exit: was sent (so none of its
code ran while quitting), and OUT is checked all the same: it was written, and
answered for, before. Any other failure to quit is a FAIL, as every one is with
an Audacity that quits cleanly (3.2).

Prints "PASS <check>", "FAIL <check>: <why>" and "NOTE ..." lines; a picture of
the display is kept in WORK when Audacity stops answering.
"""
import base64
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from audio import read_wav  # noqa: E402

# How long Audacity may take for each stage (seconds): finding and checking every
# LV2 on the machine, starting with nothing new to check, one command, quitting.
REGISTRY_TIMEOUT = 300
START_TIMEOUT = 120
COMMAND_TIMEOUT = 120
QUIT_TIMEOUT = 30
MAIN_WINDOW = "Audacity"  # the project window's title while the project has no name
CRASH_WINDOW = "Debug report"  # the title Audacity's crash report dialog opens with
# Audacity versions (major, minor) that crash while quitting through the script
# pipe, and where (module docstring).
QUIT_CRASHES = {
    (3, 7): "the pipe's thread destroys the project (~AudacityProject, ~ToolManager, Observer::Subscription::Reset)"
            " or the main thread updates the freed project's menus (CommandManager::ModifyUndoMenuItems, UpdateMenus)",
}


def say(line):
    print(line, flush=True)


#==============================================================================
# The plug-in as lilv describes it

def describe_plugin(lv2_dir, uri):
    """(name, binary path, [input control ports as dicts]) from lv2info."""
    text = subprocess.run(["lv2info", uri], env=dict(os.environ, LV2_PATH=lv2_dir),
                          capture_output=True, text=True, check=True).stdout
    name = re.search(r"^\tName:\s+(.*)$", text, re.M).group(1).strip()
    binary = re.search(r"^\tBinary:\s+file://(\S+)$", text, re.M).group(1)
    ports = []
    for block in re.split(r"^\tPort \d+:$", text, flags=re.M)[1:]:
        if "lv2core#ControlPort" not in block or "lv2core#InputPort" not in block:
            continue
        field = lambda key: re.search(r"^\t\t%s:\s+(.*)$" % key, block, re.M).group(1).strip()
        ports.append({"symbol": field("Symbol"), "name": field("Name"), "default": field("Default")})
    return name, binary, ports


def settings_line(ports, settings):
    """Every input control port as Audacity saves an LV2 effect's settings: its
    name with spaces (and / \\ : =) as underscores, and the value in quotes.
    Audacity loads none of them unless all are there."""
    unknown = set(settings) - {p["symbol"] for p in ports}
    if unknown:
        raise SystemExit("no input control port with the symbol: %s" % ", ".join(sorted(unknown)))
    return " ".join('%s="%s"' % (re.sub(r"[ /\\:=]", "_", port["name"].strip()), settings.get(port["symbol"], port["default"]))
                    for port in ports)


def write_current_settings(config_dir, entry, defaults, current):
    """The effect's current settings in pluginsettings.cfg, in the group Audacity
    names from the registry's type, family, vendor and symbol (a name its
    developers keep across versions, so that saved settings stay readable).
    With them go the factory defaults and the mark that they were saved, as
    Audacity leaves them after a first use: without the mark, Audacity's first
    use saves the defaults as the current settings too."""
    plugin = "Effect_%s_%s_%s" % (entry["EffectFamily"], entry["Vendor"], entry["Symbol"])
    group = ("pluginsettings/base64:" + base64.b64encode(plugin.encode()).decode()).replace(":", "\\:").replace("=", "\\=")
    sections = {"FactoryDefaults": "Parameters=%s\nInitialized=1\n" % defaults, "CurrentSettings": "Parameters=%s\n" % current}
    path = os.path.join(config_dir, "pluginsettings.cfg")
    try:
        with open(path) as cfg:
            text = cfg.read()
    except FileNotFoundError:
        text = ""
    if text and not text.endswith("\n"):
        text += "\n"
    for name, body in sections.items():
        header = "[%s/private/%s]" % (group, name)
        text = re.sub(r"^%s\n(?:[^\[\n].*\n)*" % re.escape(header), "", text, flags=re.M) + header + "\n" + body
    with open(path, "w") as cfg:
        cfg.write(text)


def other_copies(uri):
    """Bundles holding uri in the folders Audacity adds to LV2_PATH (but the
    private home's ~/.lv2). lilv keeps the first bundle it finds for a URI and
    ignores the others, and LV2_DIR comes first."""
    folders = ["/usr/local/lib/lv2", "/usr/lib/lv2", "/usr/local/lib64/lv2", "/usr/lib64/lv2"]
    folders += sorted(glob.glob("/usr/lib/*-linux-gnu*/lv2"))  # Audacity's own LIBDIR/lv2
    folders = [f for f in folders if os.path.isdir(f)]
    if not folders:
        return []  # an empty LV2_PATH is lilv's default path, the user's ~/.lv2 among it
    info = subprocess.run(["lv2info", uri], env=dict(os.environ, LV2_PATH=":".join(folders)), capture_output=True, text=True)
    return re.findall(r"^\tBundle:\s+file://(\S+)$", info.stdout, re.M) if info.returncode == 0 else []


#==============================================================================
# Audacity's files and processes

def audacity_version():
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "audacity"], capture_output=True, text=True).stdout
    return re.match(r"(?:\d+:)?(\d+)\.(\d+)\.(\d+)", version).groups()


def script_module():
    """Where the package put mod-script-pipe: Audacity records a module by that path."""
    files = subprocess.run(["dpkg-query", "-L", "audacity"], capture_output=True, text=True).stdout.split()
    found = [f for f in files if f.endswith("/mod-script-pipe.so")]
    if not found:
        raise SystemExit("the audacity package has no mod-script-pipe.so")
    return found[0]


def write_config(config_dir, temp_dir, rate):
    """audacity.cfg: mod-script-pipe enabled (path and date as Audacity records an
    enabled module, or it asks again), float WAV export, new projects at rate,
    no welcome dialog, an English interface (the project window's title is
    looked for), and projects in temp_dir."""
    module = script_module()
    major, minor, micro = audacity_version()
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(os.stat(module).st_mtime))
    os.makedirs(config_dir, exist_ok=True)
    with open(os.path.join(config_dir, "audacity.cfg"), "w") as cfg:
        cfg.write(f"""PrefsVersion=1.1.1r1
[Version]
Major={major}
Minor={minor}
Micro={micro}
[GUI]
ShowSplashScreen=0
[Locale]
Language=en
[Directories]
TempDir={temp_dir}
[SamplingRate]
DefaultProjectSampleRate={rate}
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe={module}
[ModuleDateTime]
mod-script-pipe={stamp}
[FileFormats]
ExportFormat_SF1=65542
[FileFormats/ExportFormat_SF1_Type]
WAV_10000=6
""")  # 65542: SF_FORMAT_WAV | SF_FORMAT_FLOAT; WAV_10000=6: float for the WAV type


def forget_open_projects(config_dir, temp_dir):
    """After Audacity was ended: no project to recover (that would be a dialog)."""
    path = os.path.join(config_dir, "audacity.cfg")
    with open(path) as cfg:
        text = cfg.read()
    with open(path, "w") as cfg:
        cfg.write(re.sub(r"^\[ActiveProjects\]\n(?:[^\[\n].*\n)*", "", text, flags=re.M))
    shutil.rmtree(temp_dir)
    os.makedirs(temp_dir)


def registry_entry(registry_path, uri):
    """The key=value lines of the plug-in's section in pluginregistry.cfg, or None."""
    try:
        with open(registry_path) as registry:
            sections = registry.read().split("\n[")
    except FileNotFoundError:
        return None
    for section in sections:
        lines = section.splitlines()
        if "Path=" + uri in lines:
            return dict(line.split("=", 1) for line in lines[1:] if "=" in line)
    return None


class Display:
    """A private Xvfb server; the display number is the one Xvfb picked."""

    def __init__(self, log):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                        pass_fds=(write_end,), stdout=log, stderr=log, start_new_session=True)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            self.name = ":" + numbers.readline().strip()
        if self.name == ":":
            raise SystemExit("Xvfb did not start")

    def window_names(self):
        """The names of the display's named windows, in stacking order."""
        tree = subprocess.run(["xwininfo", "-display", self.name, "-root", "-tree"], capture_output=True, text=True).stdout
        return re.findall(r'^\s+0x[0-9a-f]+ "(.*)": \(', tree, re.M)

    def picture(self, path):
        subprocess.run(["import", "-display", self.name, "-window", "root", path], capture_output=True)
        return path

    def close(self):
        end_group(self.process)


def loaded_files(pid):
    """The files mapped into a process, by their real paths."""
    with open("/proc/%d/maps" % pid) as maps:
        return {line.split(None, 5)[5].strip() for line in maps if len(line.split(None, 5)) == 6}


def end_group(process, wait_seconds=10):
    """Ends a process started in its own group, and the group with it."""
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(wait_seconds)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    try:
        os.killpg(process.pid, signal.SIGKILL)  # anything it left in its group
    except ProcessLookupError:
        pass


#==============================================================================
# mod-script-pipe

def pipe_paths():
    uid = os.getuid()
    return "/tmp/audacity_script_pipe.to.%d" % uid, "/tmp/audacity_script_pipe.from.%d" % uid


def pipe_served():
    """Whether an Audacity of this user already reads the script pipe: the pipe's
    name is fixed, so this run's commands would go to that one."""
    try:
        os.close(os.open(pipe_paths()[0], os.O_WRONLY | os.O_NONBLOCK))
        return True
    except OSError:  # no such pipe, or nobody reading it
        return False


class Pipe:
    """Audacity's script pipe: one command line in, lines out up to a blank line
    after "BatchCommand finished: ...". Opened without blocking, so a hung or
    dead Audacity is a timeout, not a hang."""

    def __init__(self, process, timeout):
        to_path, from_path = pipe_paths()
        deadline = time.monotonic() + timeout
        while True:
            if process.poll() is not None:
                raise RuntimeError("Audacity exited (status %d) before its script pipe opened" % process.returncode)
            try:
                self.to_fd = os.open(to_path, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:  # no pipe yet, or nobody reading it (ENXIO)
                if time.monotonic() > deadline:
                    raise TimeoutError("no script pipe within %d s" % timeout)
                time.sleep(0.2)
        os.set_blocking(self.to_fd, True)
        self.from_fd = os.open(from_path, os.O_RDONLY | os.O_NONBLOCK)
        self.process = process
        self.pending = b""

    def command(self, line, timeout=COMMAND_TIMEOUT):
        """The reply's lines, the last being "BatchCommand finished: ..."."""
        os.write(self.to_fd, (line + "\n").encode())
        deadline = time.monotonic() + timeout
        reply = []
        while True:
            while b"\n" in self.pending:
                text, self.pending = self.pending.split(b"\n", 1)
                text = text.decode(errors="replace")
                if text == "" and reply and reply[-1].startswith("BatchCommand finished"):
                    return reply
                reply.append(text)
            if time.monotonic() > deadline:
                raise TimeoutError("no answer to '%s' within %d s" % (line[:60], timeout))
            if self.process.poll() is not None:
                raise RuntimeError("Audacity exited (status %d) during '%s'" % (self.process.returncode, line[:60]))
            try:
                chunk = os.read(self.from_fd, 65536)
            except BlockingIOError:
                chunk = None
            if chunk:
                self.pending += chunk
            else:
                time.sleep(0.05)  # nothing yet, or Audacity has not opened its end

    def close(self):
        os.close(self.to_fd)
        os.close(self.from_fd)


def ok(reply):
    return bool(reply) and reply[-1] == "BatchCommand finished: OK"


#==============================================================================

def run(work, lv2_dir, uri, clip, out, settings):
    if pipe_served():
        say("FAIL Audacity's script pipe is free: another Audacity of this user reads %s; quit it first" % pipe_paths()[0])
        return False
    name, binary, ports = describe_plugin(lv2_dir, uri)
    current_settings = settings_line(ports, settings)

    folders = {key: os.path.join(work, key) for key in ("home", "config", "data", "cache", "state", "projects", "tmp")}
    for folder in folders.values():
        os.makedirs(folder, exist_ok=True)
    config_dir = os.path.join(folders["config"], "audacity")
    write_config(config_dir, folders["projects"], read_wav(clip)[0])
    env = dict(os.environ, HOME=folders["home"], XDG_CONFIG_HOME=folders["config"], XDG_DATA_HOME=folders["data"],
               XDG_CACHE_HOME=folders["cache"], XDG_STATE_HOME=folders["state"], TMPDIR=folders["tmp"], LV2_PATH=lv2_dir)
    env.pop("XAUTHORITY", None)
    say("NOTE Audacity %s; %s is \"%s\" (%s), %d input control ports" % (".".join(audacity_version()), uri, name, binary, len(ports)))
    for bundle in other_copies(uri):
        say("NOTE Audacity also finds %s in %s (lilv ignores it: %s comes first)" % (name, bundle, lv2_dir))

    log = open(os.path.join(work, "audacity.log"), "w")
    display = Display(log)
    env["DISPLAY"] = display.name
    start = lambda: subprocess.Popen(["audacity"], env=env, cwd=folders["home"], stdout=log, stderr=log,
                                     start_new_session=True)
    try:
        # 1. Registration.
        audacity = start()
        registry = os.path.join(config_dir, "pluginregistry.cfg")
        deadline = time.monotonic() + REGISTRY_TIMEOUT
        while registry_entry(registry, uri) is None and audacity.poll() is None and time.monotonic() < deadline:
            time.sleep(0.5)
        exited = audacity.poll() is not None
        end_group(audacity)
        entry = registry_entry(registry, uri)
        if entry is None:
            say("FAIL Audacity registers %s: not in %s after %s; picture: %s"
                % (name, registry, "Audacity exited (status %d)" % audacity.returncode if exited else "%d s" % REGISTRY_TIMEOUT,
                   display.picture(os.path.join(work, "registration.png"))))
            return False
        if entry.get("Valid") != "1" or entry.get("Enabled") != "1":
            say("FAIL Audacity registers %s as valid and enabled: Valid=%s Enabled=%s (its check of the plug-in failed)"
                % (name, entry.get("Valid"), entry.get("Enabled")))
            return False
        say("PASS Audacity registers %s as valid and enabled (%s, %s)" % (name, entry.get("EffectType"), entry.get("EffectFamily")))
        forget_open_projects(config_dir, folders["projects"])

        # 2. The settings.
        write_current_settings(config_dir, entry, settings_line(ports, {}), current_settings)
        say("NOTE %s's current settings in Audacity: %s" % (name, current_settings))

        # 3. The effect, through the script pipe. Its server starts with the
        # module, long before the project window: a command sent before that
        # window is up is taken and never answered.
        audacity = start()
        try:
            deadline = time.monotonic() + START_TIMEOUT
            while MAIN_WINDOW not in display.window_names():
                if audacity.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("no project window within %d s (windows: %s)"
                                       % (START_TIMEOUT, ", ".join(sorted(set(display.window_names()))) or "none"))
                time.sleep(0.2)
            pipe = Pipe(audacity, START_TIMEOUT)
            commands = json.loads("\n".join(pipe.command("GetInfo: Type=Commands Format=JSON")[:-1]))
            ids = [c["id"] for c in commands if c.get("name") == name]
            if not ids:
                say("FAIL Audacity offers %s as a command: none named so among %d" % (name, len(commands)))
                return False
            say("NOTE Audacity's command for %s: %s" % (name, ids[0]))
            steps = [
                ('Import2: Filename="%s"' % clip, "Audacity imports the clip"),
                ("SelectAll:", "Audacity selects it"),
                ('%s: Use_Preset="<Current Settings>"' % ids[0], "Audacity applies %s" % name),
                ('Export2: Filename="%s" NumChannels=2' % out, "Audacity exports the result"),
            ]
            for line, what in steps:
                reply = pipe.command(line)
                if not ok(reply):
                    say("FAIL %s: %s" % (what, " | ".join(l for l in reply if l)))
                    return False
                say("PASS " + what)

            try:
                pipe.command('SaveProject2: Filename="%s"' % os.path.join(work, "project.aup3"), QUIT_TIMEOUT)
            except RuntimeError:
                pass  # quitting tells
            try:
                plugin_loaded = os.path.realpath(binary) in loaded_files(audacity.pid)
            except OSError:
                plugin_loaded = None  # Audacity has gone
            try:
                pipe.command("Exit:", QUIT_TIMEOUT)
            except (RuntimeError, TimeoutError):
                pass  # Exit: ends Audacity before it answers, or Audacity falls over quitting
            pipe.close()
            try:
                audacity.wait(QUIT_TIMEOUT)
            except subprocess.TimeoutExpired:
                pass
            if audacity.returncode == 0:
                say("PASS Audacity quits cleanly")
                return True
            if audacity.returncode is None:
                crashed = any(w.startswith(CRASH_WINDOW) for w in display.window_names())
                how = "still running after %d s%s" % (QUIT_TIMEOUT, ", its crash report open" if crashed else "")
            else:
                crashed = audacity.returncode < 0  # ended by a signal
                how = "exit status %d" % audacity.returncode
            how += "; picture: %s" % display.picture(os.path.join(work, "quit.png"))
            version = audacity_version()
            known = QUIT_CRASHES.get(tuple(int(n) for n in version[:2]))
            if known and crashed and plugin_loaded is False:
                say("NOTE Audacity %s crashes while quitting through its script pipe, with or without an effect applied (%s): %s;"
                    " %s's library was unloaded before Exit:, and the render was written before: it is checked"
                    % (".".join(version), how, known, name))
                return True
            if known and crashed:
                how += "; %s's library was %s as Exit: was sent, so Audacity %s's own crash at quitting does not cover it" \
                    % (name, "still loaded" if plugin_loaded else "not looked for (Audacity had gone)", ".".join(version))
            say("FAIL Audacity quits cleanly: %s" % how)
            return False
        except (TimeoutError, RuntimeError) as error:
            say("FAIL Audacity answers its script pipe: %s; picture: %s" % (error, display.picture(os.path.join(work, "stalled.png"))))
            return False
        finally:
            end_group(audacity)
    finally:
        display.close()
        log.close()


def main(args):
    if len(args) < 5:
        sys.stderr.write(__doc__)
        return 2
    work, lv2_dir, uri, clip, out = args[:5]
    settings = dict(arg.split("=", 1) for arg in args[5:])
    return 0 if run(os.path.abspath(work), os.path.abspath(lv2_dir), uri, os.path.abspath(clip), os.path.abspath(out), settings) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
