#!/usr/bin/env python3
"""Runs the programs on a real kernel's drives: one boot of an emulated PC (qemu, no KVM needed)
with Debian's kernel, an IDE CD drive on the PIIX controller, a SCSI CD drive on virtio-scsi and a
CD drive in a USB enclosure (usb-bot on xHCI), and many cases per boot. Each case runs one program
in the guest with only the drives it names visible, and is judged on what the program showed and
on what reached the drives, as qemu's trace of the drives' commands tells.

Every run's output, the guest's console with the trace, and each case's share of the trace are
kept in the artefacts folder.
  runner.py --guest DIR --artefacts DIR --shipped PROGRAM --test-build PROGRAM"""
import argparse
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import threading
import importlib.machinery
import importlib.util

# The same comparison as the Windows tests' (tests/replay-check, a script without an extension).
_loader = importlib.machinery.SourceFileLoader(
    "replay_check", os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "replay-check"))
replay_check = importlib.util.module_from_spec(importlib.util.spec_from_loader("replay_check", _loader))
_loader.exec_module(replay_check)

# The guest's drives: the qemu devices, where the kernel puts them (sysfs path), and how the trace
# names them (IDE events, or the SCSI target: both SCSI buses have one drive, on distinct targets).
DRIVES = {
    "ide": {
        "qemu": ["-device", "ide-cd,bus=ide.1,unit=0,ver=1.00"],
        "sysfs": "/ata",
        "trace": ("ide", None),
        # qemu's ATAPI drive answers a fixed vendor and product.
        "identity": ("QEMU", "QEMU DVD-ROM", "1.00"),
    },
    "scsi": {
        "qemu": ["-device", "virtio-scsi-pci,id=vscsi",
                 "-device", "scsi-cd,bus=vscsi.0,scsi-id=2,lun=0,"
                 "vendor=OMRA,product=DRV-0001P,ver=1.00"],
        "sysfs": "/virtio",
        "trace": ("scsi", 2),
        "identity": ("OMRA", "DRV-0001P", "1.00"),
    },
    "usb": {
        "qemu": ["-device", "qemu-xhci,id=xhci",
                 "-device", "usb-bot,bus=xhci.0,id=enclosure",
                 "-device", "scsi-cd,bus=enclosure.0,scsi-id=0,lun=0,"
                 "vendor=OMRA,product=DRV-0001P,ver=1.00"],
        "sysfs": "/usb",
        "trace": ("scsi", 0),
        "identity": ("OMRA", "DRV-0001P", "1.00"),
    },
}

TRACE_EVENTS = ["ide_atapi_cmd_packet", "ide_atapi_cmd_error", "scsi_req_parsed",
                "scsi_req_parse_bad", "scsi_req_build_sense", "scsi_disk_new_request",
                "virtio_scsi_cmd_resp"]

INQUIRY = 0x12
MODE_SENSE_10 = 0x5A
# The pages that carry the maker's vendor commands (byte 2 of a MODE SENSE (10) block).
VENDOR_PAGES = {0x38, 0x32, 0x33}

MARK = "@@omra-case "
CASE_TIMEOUT = 300  # seconds a program may take in the guest before it counts as hung

# Texts the program shows.
NO_DRIVE = "Can't find the device to upgrade !!"
VERIFIED = "Firmware Verify ok!!"
RESTART = "Reboot this computer right now ?"
RESTART_AUTORUN = "The OS will be Rebooted."
FLASHING = "Flashing .."
FAILURE_ROWS = ["Err:Flash Fail!!", "Err:Verify NG !!"]


class Command:
    """One command block that reached a drive, and the sense the drive built for it."""

    def __init__(self, opcode, cdb=None):
        self.opcode = opcode
        self.cdb = cdb  # bytes, where the trace shows them
        self.sense = None  # (key, asc, ascq)
        self.transport_refusal = None  # virtio-scsi's response code when it was not "ok"

    def refused(self):
        return (self.sense is not None and self.sense[0] != 0) or self.transport_refusal is not None

    def vendor(self):
        return (self.opcode == MODE_SENSE_10 and self.cdb is not None and len(self.cdb) > 2 and
                self.cdb[2] in VENDOR_PAGES)

    def __repr__(self):
        text = " ".join(f"{b:02x}" for b in self.cdb) if self.cdb else f"{self.opcode:02x}"
        if self.sense:
            text += " -> sense " + "/".join("%02x" % v for v in self.sense if v is not None)
        if self.transport_refusal is not None:
            text += f" -> refused by the transport ({self.transport_refusal})"
        return text


def parse_trace(lines):
    """The commands each drive received, in order: {"ide": [...], "scsi": [...], "usb": [...]}."""
    by_drive = {name: [] for name in DRIVES}
    targets = {drive["trace"][1]: name for name, drive in DRIVES.items()
               if drive["trace"][0] == "scsi"}
    scsi_by_tag = {}  # the last command of each target and tag, to join its sense
    last_by_tag = {}  # the last command of each tag, to join its block
    for line in lines:
        words = line.split()
        if not words:
            continue
        event = words[0]
        if event == "ide_atapi_cmd_packet":
            packet = line.split("packet:", 1)[1].split()
            cdb = bytes(int(b, 16) for b in packet)
            by_drive["ide"].append(Command(cdb[0], cdb))
        elif event == "ide_atapi_cmd_error":
            match = re.search(r"sense=0x([0-9a-f]+) asc=0x([0-9a-f]+)", line)
            if match and by_drive["ide"]:
                by_drive["ide"][-1].sense = (int(match.group(1), 16), int(match.group(2), 16),
                                             None)
        elif event in ("scsi_req_parsed", "scsi_req_parse_bad"):
            match = re.search(r"target (\d+) lun \d+ tag (-?\d+) command (\d+)", line)
            if match and int(match.group(1)) in targets:
                command = Command(int(match.group(3)))
                tag = int(match.group(2)) & 0xFFFFFFFF
                by_drive[targets[int(match.group(1))]].append(command)
                scsi_by_tag[(int(match.group(1)), tag)] = command
                last_by_tag[tag] = command
        elif event == "scsi_disk_new_request":
            # Follows the parse of its command (same tag) and shows the block's bytes.
            match = re.search(r"tag=0x([0-9a-f]+) data=((?: 0x[0-9a-f]{2})+)", line)
            if match:
                command = last_by_tag.get(int(match.group(1), 16))
                cdb = bytes(int(b, 16) for b in match.group(2).split())
                if command is not None and command.cdb is None and cdb[0] == command.opcode:
                    command.cdb = cdb
        elif event == "virtio_scsi_cmd_resp":
            # virtio-scsi refuses a command at the transport (a data direction or length that
            # does not fit the block) with a response other than 0, and builds no sense for it.
            match = re.search(r"tag=0x([0-9a-f]+) response=(\d+)", line)
            if match and int(match.group(2)) != 0:
                command = last_by_tag.get(int(match.group(1), 16) & 0xFFFFFFFF)
                if command is not None:
                    command.transport_refusal = int(match.group(2))
        elif event == "scsi_req_build_sense":
            match = re.search(r"target (\d+) lun \d+ tag (-?\d+) key 0x([0-9a-f]+) "
                              r"asc 0x([0-9a-f]+) ascq 0x([0-9a-f]+)", line)
            if match:
                key = (int(match.group(1)), int(match.group(2)) & 0xFFFFFFFF)
                if key in scsi_by_tag:
                    scsi_by_tag[key].sense = tuple(int(match.group(i), 16) for i in (3, 4, 5))
    return by_drive


class Case:
    def __init__(self, name, drives, program, stdin, check):
        self.name = name
        self.drives = drives  # the drives visible to the program
        self.program = program
        self.stdin = stdin
        self.check = check  # check(result) -> list of faults


class WineCase(Case):
    """The Windows program under the guest's Wine, worked by the operator program: in Windows 98
    mode against the simulated ASPI library and its scenario, or in NT mode against the drives
    named (`drives`, through Wine's pass-through). Without a scenario (None) the program runs
    alone, without a display."""

    def __init__(self, name, program, scenario, prefix, library, check, drives=()):
        super().__init__(name, list(drives), program, "", check)
        self.scenario = scenario
        self.prefix = prefix
        self.library = library


# The guest's drives as the Windows program sees them in NT mode: Wine's drive letters, each a CD
# drive (the Drives key of Wine's registry) whose device is the drive's node (dosdevices "d::").
WINE_LETTERS = {"d": "ide", "e": "scsi", "f": "usb"}


def read_jsonl(path):
    if not os.path.exists(path):
        return None
    events = []
    for line in open(path, errors="replace").read().splitlines():
        if line.strip():
            try:
                events.append(json.loads(line))
            except ValueError:
                events.append({"ev": "unreadable", "text": line})
    return events


class Result:
    def __init__(self, case, output, code, commands, trace):
        self.case = case
        self.output = output
        self.code = code  # None when the case never finished
        self.commands = commands  # per drive
        self.trace = trace


def guest_script(cases, artefacts):
    """The shell script the guest runs: finds the drives, then runs each case in a mount
    namespace whose /dev holds the case's drives only."""
    sysfs = " ".join(f"{name}={drive['sysfs']}" for name, drive in DRIVES.items())
    lines = [
        "set -u",
        "out=/run/out",
        "export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "export HOME=/tmp LANG=C.UTF-8",
        # A marker on the console, and only once qemu has taken every byte of it: the commands
        # the case makes the drives see come after it in qemu's output.
        "mark() {",
        "  python3 -c 'import os, sys, termios",
        "fd = os.open(\"/dev/ttyS0\", os.O_WRONLY | os.O_NOCTTY)",
        "os.write(fd, (\"\\n" + MARK + "\" + sys.argv[1] + \"\\n\").encode())",
        "termios.tcdrain(fd)' \"$1\"",
        "}",
        # The drives come up while the guest starts (the USB one last): wait until each is there.
        "declare -A node",
        f"for pair in {sysfs}; do",
        "  name=${pair%%=*} where=${pair#*=}",
        "  for try in $(seq 600); do",
        "    for block in /sys/block/sr*; do",
        "      [ -e \"$block/device\" ] || continue",
        "      case \"$(readlink -f \"$block/device\")\" in *\"$where\"*) "
        "node[$name]=${block##*/} ;; esac",
        "    done",
        "    [ -n \"${node[$name]:-}\" ] && break",
        # A bounded look every tenth of a second; no udev runs to tell when a drive comes.
        "    sleep 0.1",
        "  done",
        "  echo \"$name ${node[$name]:-missing}\" >>$out/drives",
        "done",
        # Each case: its drives' nodes in a /dev of its own, a time limit, output and exit code.
        "run_case() {",
        "  local name=$1 drives=$2; shift 2",
        "  local nodes=\"\" d",
        "  for d in $drives; do nodes+=\"${node[$d]:-missing} \"; done",
        "  mark \"begin $name\"",
        "  unshare --mount --propagation private -- bash -c '",
        "    mount -t tmpfs -o mode=755 casedev /dev || exit 97",
        "    mknod -m 666 /dev/null c 1 3",
        "    for n in $1; do",
        "      [ -e /sys/block/$n/dev ] || exit 98",
        "      IFS=: read -r major minor </sys/block/$n/dev",
        "      mknod -m 660 /dev/$n b $major $minor",
        "    done",
        "    shift",
        f"    exec timeout -k 10 {CASE_TIMEOUT} \"$@\"' case \"$nodes\" \"$@\" "
        "<$out/$name.in >$out/$name.out 2>&1",
        "  echo $? >$out/$name.rc",
        "  mark \"end $name\"",
        "}",
    ]
    wine_started = False
    for case in cases:
        if isinstance(case, WineCase):
            if not wine_started:
                # The simulated ASPI library of the Windows 98 cases, for every case.
                library = next((c.library for c in cases
                                if isinstance(c, WineCase) and c.library), None)
                lines += wine_setup(case.prefix, library)
                wine_started = True
            if case.scenario is None:
                lines.append(f"run_wine_without_display {case.name} "
                             f"{' '.join(shlex.quote(a) for a in case.program)}")
                continue
            lines.append(f"run_wine_case {case.name} {shlex.quote(case.scenario)} "
                         f"{shlex.quote(' '.join(case.drives))} "
                         f"{' '.join(shlex.quote(a) for a in case.program)}")
            continue
        with open(os.path.join(artefacts, case.name + ".in"), "w") as f:
            f.write(case.stdin)
        lines.append(f"run_case {case.name} {shlex.quote(' '.join(case.drives))} "
                     f"{' '.join(shlex.quote(a) for a in case.program)}")
    if wine_started:
        lines.append("wineserver -k")
    lines += ["mark done", "sync"]
    return "\n".join(lines) + "\n"


def windows_path(path):
    """A path of this machine as Wine shows it: the root is Z:."""
    return "Z:" + path.replace("/", "\\")


def wine_setup(prefix, library):
    """Guest lines that start an X server, Wine's server and desktop in the prefix, and put the
    simulated WNASPI32.DLL where a 32-bit program finds it. The prefix's writes land in the
    guest's tmpfs, never in this machine's copy."""
    system32 = os.path.join(prefix, "drive_c/windows/syswow64")
    return [
        f"export WINEPREFIX={shlex.quote(prefix)} WINEDEBUG=-all",
        'export WINEDLLOVERRIDES="mscoree,mshtml="',
    ] + ([f"cp {shlex.quote(library)} {shlex.quote(system32)}/WNASPI32.DLL"] if library else []) + [
        "Xvfb :5 -screen 0 1024x768x24 -dpi 96 -nolisten tcp >$out/xvfb.log 2>&1 &",
        # A bounded wait for the X server to answer; nothing tells when it is up.
        "for try in $(seq 600); do xdpyinfo -display :5 >/dev/null 2>&1 && break; sleep 0.1; done",
        "export DISPLAY=:5",
        # The drives as Wine's CD drives, set before Wine's mount manager starts and reads them:
        # each letter's folder stays empty (no disc), its device is the drive's node. A case
        # sees the devices of its own drives only: Wine opens "\\.\X:" through the link
        # "X::" at each open, so a drive without that link cannot be opened.
        "wine_drives() {",
        "  local pair letter drive",
        "  for pair in " + " ".join(f"{letter}={drive}" for letter, drive in WINE_LETTERS.items())
        + "; do",
        "    letter=${pair%%=*} drive=${pair#*=}",
        "    mkdir -p /run/cd-$letter",
        "    ln -sfn /run/cd-$letter \"$WINEPREFIX/dosdevices/$letter:\"",
        "    rm -f \"$WINEPREFIX/dosdevices/$letter::\"",
        "    case \" $1 \" in *\" $drive \"*) "
        "ln -s /dev/${node[$drive]:-missing} \"$WINEPREFIX/dosdevices/$letter::\" ;; esac",
        "  done",
        "}",
        "wine_drives \"" + " ".join(WINE_LETTERS.values()) + "\"",
        "wineserver -p",
        # Wine's services and its desktop come up before the first window is made.
        "mark 'begin wine-start'",
        "WINEDEBUG=err+all timeout 600 wine cmd /c exit >$out/wine-start.out 2>&1",
        "echo $? >$out/wine-start.rc",
        "mark 'end wine-start'",
        # A program started where it cannot make a window: no display, so Wine has no graphics
        # driver for it.
        "run_wine_without_display() {",
        "  local name=$1; shift",
        "  wine_drives ''",
        "  mark \"begin $name\"",
        f"  timeout -k 10 {CASE_TIMEOUT} env -u DISPLAY wine \"$@\" </dev/null >$out/$name.out 2>&1",
        "  echo $? >$out/$name.rc",
        "  mark \"end $name\"",
        "}",
        "run_wine_case() {",
        "  local name=$1 scenario=$2 drives=$3; shift 3",
        "  wine_drives \"$drives\"",
        "  mark \"begin $name\"",
        f"  OMRA_SIM_SCENARIO=\"$scenario\" OMRA_SIM_TRANSCRIPT='{windows_path('/run/out/')}'$name.library.jsonl \\",
        f"    timeout -k 10 {CASE_TIMEOUT} wine \"$@\" --transcript '{windows_path('/run/out/')}'$name.operator.jsonl \\",
        "    </dev/null >$out/$name.out 2>&1",
        "  echo $? >$out/$name.rc",
        "  mark \"end $name\"",
        "}",
    ]


def qemu_command(guest, artefacts, wine32):
    command = [
        "qemu-system-x86_64", "-machine", "pc,accel=tcg", "-cpu", "max,smap=off",
        "-m", "2048", "-smp", "1", "-nodefaults", "-no-reboot", "-display", "none",
        "-serial", "stdio", "-monitor", "none",
        "-kernel", os.path.join(guest, "vmlinuz"), "-initrd", os.path.join(guest, "initrd.img"),
        "-append", "console=ttyS0 panic=-1 quiet loglevel=3 usb-storage.delay_use=0",
        "-fsdev", "local,id=host,path=/,readonly=on,security_model=none,multidevs=remap",
        "-device", "virtio-9p-pci,fsdev=host,mount_tag=host",
        "-fsdev", f"local,id=out,path={artefacts},security_model=none",
        "-device", "virtio-9p-pci,fsdev=out,mount_tag=out",
    ]
    if wine32:
        # Its own share: overlayfs refuses a layer inside another.
        command[command.index("-append") + 1] += " omra.wine32=1"
        command += ["-fsdev", f"local,id=wine32,path={os.path.join(guest, 'wine32')},"
                    "readonly=on,security_model=none",
                    "-device", "virtio-9p-pci,fsdev=wine32,mount_tag=wine32"]
    for drive in DRIVES.values():
        command += drive["qemu"]
    for event in TRACE_EVENTS:
        command += ["-trace", f"enable={event}"]
    return command


def boot(guest, artefacts, cases, timeout):
    """Boots the guest once for all the cases; returns the results and the faults of the boot."""
    with open(os.path.join(artefacts, "cases.sh"), "w") as f:
        f.write(guest_script(cases, artefacts))
    for name in os.listdir(artefacts):
        if name.endswith((".out", ".rc", ".jsonl")) or name == "drives":
            os.remove(os.path.join(artefacts, name))
    command = qemu_command(guest, artefacts, any(isinstance(c, WineCase) for c in cases))
    with open(os.path.join(artefacts, "qemu-command"), "w") as f:
        f.write(" ".join(shlex.quote(a) for a in command) + "\n")
    console_path = os.path.join(artefacts, "console.log")
    faults = []
    with open(console_path, "w") as console:
        # The trace (standard error) and the guest's console (standard output) in one stream, in
        # the order qemu wrote them.
        qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=console,
                                stderr=subprocess.STDOUT)
        try:
            qemu.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            qemu.kill()
            qemu.wait()
            faults.append(f"the guest did not finish within {timeout} s (killed)")
    lines = open(console_path, errors="replace").read().splitlines()
    if not any(line.rstrip("\r") == MARK + "done" for line in lines):
        faults.append("the guest never reached the end of its cases (see console.log)")

    # Each case's share of the output, between its two markers.
    spans, current = {}, None
    for line in lines:
        line = line.rstrip("\r")
        if line.startswith(MARK):
            word, _, name = line[len(MARK):].partition(" ")
            if word == "begin":
                current = name
                spans[current] = []
            elif word == "end":
                current = None
            continue
        if current is not None:
            spans[current].append(line)
    results = []
    for case in cases:
        trace = spans.get(case.name)
        output_path = os.path.join(artefacts, case.name + ".out")
        output = open(output_path, errors="replace").read() if os.path.exists(output_path) else ""
        rc_path = os.path.join(artefacts, case.name + ".rc")
        code = int(open(rc_path).read()) if os.path.exists(rc_path) else None
        if trace is not None:
            with open(os.path.join(artefacts, case.name + ".trace"), "w") as f:
                f.write("\n".join(trace) + "\n")
        result = Result(case, output, code, parse_trace(trace or []), trace)
        if isinstance(case, WineCase):
            result.operator = read_jsonl(os.path.join(artefacts, case.name + ".operator.jsonl"))
            result.library = read_jsonl(os.path.join(artefacts, case.name + ".library.jsonl"))
        results.append(result)
    return results, faults


# ---- What each case expects --------------------------------------------------------------------


def ended(result):
    """The faults of a run that did not end by itself."""
    if result.code is None:
        return ["the case did not run to its end"]
    if result.code == 124 or result.code == 137:
        return [f"the program hung: ended by the time limit ({CASE_TIMEOUT} s)"]
    if result.code in (97, 98):
        return ["the case's drives could not be set up in the guest"]
    return []


def only_kernel_commands(result, drive, allowed, program_opcodes):
    """Faults when a drive saw anything but the program's `program_opcodes` and the commands the
    kernel itself sends when a drive is opened and closed (`allowed`, from the open-only case)."""
    faults = []
    for command in result.commands[drive]:
        if command.opcode in program_opcodes:
            continue
        if command.opcode not in allowed:
            faults.append(f"{drive}: unexpected command {command!r}")
    return faults


def check_open_only(result, drives):
    faults = ended(result)
    if result.code not in (None, 0):
        faults.append(f"the open of each drive failed (exit {result.code}): {result.output}")
    for drive in drives:
        inquiries = [c for c in result.commands[drive] if c.opcode == INQUIRY]
        if inquiries:
            faults.append(f"{drive}: the kernel sent INQUIRY at open ({inquiries})")
    return faults


def inquiry_faults(result, inquiries, kernel_opcodes):
    """Each drive saw as many INQUIRY commands as `inquiries` says, and from the program nothing
    else (the kernel's own commands at open and close allowed)."""
    faults = []
    for drive, count in inquiries.items():
        seen = sum(1 for c in result.commands[drive] if c.opcode == INQUIRY)
        if seen != count:
            faults.append(f"{drive}: {seen} INQUIRY commands, expected {count}")
        faults += only_kernel_commands(result, drive, kernel_opcodes(drive), {INQUIRY})
    return faults


def vendor_refusal_faults(result, drive):
    """Vendor commands reached the drive, and the drive (or its transport) refused every one."""
    vendor_commands = [c for c in result.commands[drive] if c.vendor()]
    if not vendor_commands:
        return [f"{drive}: no vendor command reached the drive"]
    accepted = [c for c in vendor_commands if not c.refused()]
    if accepted:
        return [f"{drive}: vendor commands the drive did not refuse: {accepted[:3]}"]
    return []


def make_check_none_listed(inquiries, kernel_opcodes):
    """The shipped program: no drive of the guest is listed; each drive sees only INQUIRY."""

    def check(result):
        faults = ended(result)
        if NO_DRIVE not in result.output:
            faults.append(f'"{NO_DRIVE}" was not shown')
        if FLASHING in result.output or VERIFIED in result.output:
            faults.append("an update ran")
        return faults + inquiry_faults(result, inquiries, kernel_opcodes)

    return check


def make_check_refused_update(drive, failure_lines, box=None):
    """The test build lists the drive; its update must end in the failure lines, no success, and
    every vendor command that reached the drive must have been refused there."""
    vendor, product, revision = DRIVES[drive]["identity"]
    entry = f"{vendor:<8}{product:<16} {revision}"

    def check(result):
        faults = ended(result)
        out = result.output
        if entry not in out:
            faults.append(f'the drive "{entry}" was not listed')
        if NO_DRIVE in out:
            faults.append(f'"{NO_DRIVE}" was shown')
        if FLASHING not in out:
            faults.append(f'the update did not reach "{FLASHING}"')
        for text in (VERIFIED, RESTART, RESTART_AUTORUN):
            if text in out:
                faults.append(f'"{text}" was shown')
        lines = [line for line in out.splitlines() if "Err:" in line]
        if lines != failure_lines:
            faults.append(f"the failure lines were {lines}, expected {failure_lines}")
        if box is not None and box not in out:
            faults.append(f'the box "{box}" was not shown')
        if "[Start enabled]" not in out.split(FLASHING, 1)[-1]:
            faults.append("Start was not enabled again after the failure")
        faults += vendor_refusal_faults(result, drive)
        return faults

    return check


def make_check_replayed(sim, slot_dir, artefacts):
    """The run's recording, replayed on the simulator with the same images, must give the same
    transcript (times aside: the replay's clock is virtual) without diverging. Without a slot
    folder the images are the simulator's own, those of the shipped build."""

    def check(result):
        recording = os.path.join(artefacts, result.case.name + ".jsonl")
        if not read_jsonl(recording):
            return ["no recording was written"]
        if slot_dir is None:
            return replay_check.check(sim, recording)
        scenario = os.path.join(artefacts, result.case.name + "-slots.json")
        with open(scenario, "w") as f:
            json.dump({"name": "slots", "slots": {"slot1": os.path.join(slot_dir, "slot1.ofs"),
                                                  "slot2": os.path.join(slot_dir, "slot2.ofs")}},
                      f)
        return replay_check.check(sim, recording, scenario)

    return check


def both(*checks):
    return lambda result: [fault for check in checks for fault in check(result)]


def operator_key(e):
    """An event of the operator's transcript as a short key: "box: CAPTION: TEXT: BUTTONS: ANSWER",
    "message: TEXT", "close: refused", "second_copy: ended 0 no window", "exit: 0", ..."""
    ev = e.get("ev", "")
    if ev in ("message", "caption"):
        return f"{ev}: {e.get('text')}"
    if ev == "box":
        modal = " system-modal" if e.get("system_modal") else ""
        return (f"box: {e.get('caption')}: {e.get('text')}: {e.get('buttons')}{modal}: "
                f"{e.get('answer')}")
    if ev == "close":
        return "close: " + ("allowed" if e.get("allowed") else "refused")
    if ev == "second_copy":
        return ("second_copy: " + ("ended " if e.get("ended") else "running ") +
                str(e.get("code")) + (" window" if e.get("window") else " no window"))
    if ev == "exit":
        return f"exit: {e.get('code')}"
    if ev in ("error", "unreadable"):
        return f"error: {e.get('text')}"
    return ev


CONFIRM = "box: WARNING: This flash tool only supports\n\n OMRA    DRV-0001P"
RESTART_BOX = "box: Warning: Reboot this computer right now ?: ok system-modal: ok"


def operator_faults(result, in_order, anywhere=(), absent=()):
    """Faults of what the operator saw: `in_order` (prefixes of its keys) in that order,
    `anywhere` somewhere, `absent` nowhere."""
    faults = ended(result)
    if result.code not in (None, 0, 124, 137):
        faults.append(f"the operator ended with {result.code} (1: the program did not end "
                      f"in time): {result.output.strip()[:300]}")
    if result.operator is None:
        return faults + ["the operator wrote no transcript"]
    keys = [operator_key(e) for e in result.operator]
    seen = "\n".join("      " + k.replace("\n", "\\n") for k in keys)
    at = 0
    for want in in_order:
        while at < len(keys) and not keys[at].startswith(want):
            at += 1
        if at == len(keys):
            faults.append(f"missing, or out of order: {want!r}\n    seen:\n{seen}")
            break
        at += 1
    for want in anywhere:
        if not any(k.startswith(want) for k in keys):
            faults.append(f"missing: {want!r}")
    for key in keys:
        for never in absent:
            if key.startswith(never):
                faults.append(f"shown: {key!r}")
    return faults


def make_check_windows98(in_order, anywhere=(), absent=(), write_refused=False):
    """What the operator saw, in order, and the commands that reached the simulated drives: every
    one through ASPI; the statuses of the writes (1 done, 4 error)."""

    def check(result):
        faults = operator_faults(result, in_order, anywhere, absent)
        if result.operator is None:
            return faults
        if not result.library:
            return faults + ["the program did not load the simulated WNASPI32.DLL"]
        commands = [e for e in result.library if e.get("ev") == "command"]
        faults += [f"library: {e}" for e in result.library if e.get("ev") == "error"]
        if not commands:
            faults.append("no command reached the simulated drives")
        other_paths = {e.get("path") for e in commands} - {"aspi"}
        if other_paths:
            faults.append(f"commands on other paths than ASPI: {other_paths}")
        writes = [e.get("status") for e in commands if e.get("dir") == 16]
        if write_refused:
            if not writes or writes[-1] != 4 or writes.count(4) != 1:
                faults.append(f"the refused write must be the last data sent: statuses {writes}")
        elif 4 in writes:
            faults.append(f"a write failed: statuses {writes}")
        return faults

    return check


WARNING_BOX = "box: WARNING: This flash tool only supports"
NO_DRIVE_BOX = f"box: ERROR: {NO_DRIVE}: ok: ok"


def make_check_nt_none_listed(inquiries, allowed_opcodes):
    """The shipped Windows program in NT mode, through Wine's pass-through to the guest's drives:
    nothing listed, "Can't find the device to upgrade !!"; each drive saw only INQUIRY (as many as
    the Linux program sends) beside what the kernel sends on its own."""

    def check(result):
        faults = operator_faults(result, [WARNING_BOX, NO_DRIVE_BOX, "exit: 0"],
                                 absent=["message:", "restart", "error:"])
        return faults + inquiry_faults(result, inquiries, allowed_opcodes)

    return check


def make_check_nt_refused_update(drive, allowed_opcodes):
    """A Windows build whose slots carry the guest drives' identities, in NT mode: the drive is
    listed and picked, its update ends in a failure row with no success and no restart, and every
    vendor command that reached it was refused there; the other drives saw no vendor command."""

    def check(result):
        faults = operator_faults(
            result, [WARNING_BOX, "message: Flashing ..", "message: Err:", "exit: 0"],
            absent=["message: Firmware Verify ok!!", "box: Warning:", "restart", "error:",
                    NO_DRIVE_BOX])
        if result.operator is not None:
            errors = [e.get("text") for e in result.operator
                      if e.get("ev") == "message" and "Err:" in str(e.get("text"))]
            if not errors or errors[-1] not in FAILURE_ROWS:
                faults.append(f"the update did not end in a failure row: {errors}")
        faults += vendor_refusal_faults(result, drive)
        for other in DRIVES:
            if other != drive:
                if any(c.vendor() for c in result.commands[other]):
                    faults.append(f"{other}: a vendor command reached a drive not picked")
                faults += only_kernel_commands(result, other, allowed_opcodes(other), {INQUIRY})
        return faults

    return check


def nt_cases(builds, prefix, allowed_opcodes, replayed, replayed_shipped):
    """The Windows program in NT mode on the guest's drives, for each build: {"32": (exe,
    operator, test exe or None), "64": ...}. The shipped program lists none; the test build lists the drives
    (slot 1 the SCSI and USB drives' identity, slot 2 the IDE drive's) and updates the one drive
    it is given (with several, the first slot that matches one wins, as on Linux)."""
    cases = []
    for bits, (exe, operator, test_exe) in builds.items():
        def program(path, actions, record=None):
            command = [operator, "--exe", windows_path(path), "--windows", "nt", "--timeout",
                       "240", "--answer", "ok"]
            for action in actions:
                command += ["--action", action]
            if record:
                command += ["--exe-arg", "--record", "--exe-arg",
                            windows_path(f"/run/out/{record}.jsonl")]
            return command

        name = f"nt{bits}-shipped-lists-none"
        cases.append(WineCase(name, program(exe, [], name), "", prefix, None,
                              both(make_check_nt_none_listed({"ide": 1, "scsi": 2, "usb": 2},
                                                             allowed_opcodes), replayed_shipped),
                              list(DRIVES)))
        if test_exe:
            # Each recorded as it runs; the recording, replayed on the simulator, must give the
            # same run.
            for drive in ("ide", "scsi"):
                name = f"nt{bits}-listed-update-{drive}"
                cases.append(WineCase(
                    name, program(test_exe, ["select:0", "start"], name), "", prefix, None,
                    both(make_check_nt_refused_update(drive, allowed_opcodes), replayed),
                    [drive]))
    return cases


def make_check_said(code, said):
    """A program that could show nothing (no display): it ended with `code`, and its standard
    error holds each of `said` (a description and a pattern)."""

    def check(result):
        faults = ended(result)
        if result.code != code:
            faults.append(f"the program ended with {result.code}, not {code}")
        for what, pattern in said:
            if not re.search(pattern, result.output, re.M):
                faults.append(f"the program did not say {what}")
        return faults

    return check


def windows98_cases(win32_build, prefix, library, scenarios):
    exe = windows_path(os.path.join(win32_build, "bin", "omraflash.exe"))
    operator = os.path.join(win32_build, "bin", "omraflash-operator.exe")

    def case(name, scenario, actions, check):
        program = [operator, "--exe", exe, "--windows", "98", "--timeout", "240",
                   "--answer", "ok"]
        for action in actions:
            program += ["--action", action]
        return WineCase(name, program, windows_path(os.path.join(scenarios, scenario)), prefix,
                        library, check)

    # The cases without a restart first: a restart ends every window of Wine's session.
    return [
        case("win98-second-copy", "update-9x.json", ["second-copy"], make_check_windows98(
            [CONFIRM, "message: Important Notice: ", "second_copy: ended 0 no window", "exit: 0"],
            absent=["error:"])),
        case("win98-bank-refused", "bank-refused-9x.json", ["start"], make_check_windows98(
            [CONFIRM, "message: Flashing ..", "message: Err:", "exit: 0"],
            absent=["message: Flash Complete!!", "message: Firmware Verify ok!!", "box: Warning:",
                    "restart", "error:"],
            write_refused=True)),
        case("win98-update", "update-9x.json", ["start"], make_check_windows98(
            [CONFIRM, "message: Important Notice: ", "message: Flashing ..",
             "message: Flash Complete!!", "message: Firmware Verify ok!!", RESTART_BOX, "restart",
             "exit: 0"],
            anywhere=["caption: DRV-0001P Firmware Updater"],
            absent=["message: Err:", "error:"])),
        case("win98-close-refused", "update-9x.json", ["start", "close"], make_check_windows98(
            [CONFIRM, "close: refused", "message: Flash Complete!!",
             "message: Firmware Verify ok!!", RESTART_BOX, "restart", "exit: 0"],
            absent=["close: allowed", "error:"])),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--guest", required=True)
    parser.add_argument("--artefacts", required=True)
    parser.add_argument("--shipped", required=True, help="the Linux program as built")
    parser.add_argument("--test-build", required=True,
                        help="the Linux program whose slots carry the guest drives' identities")
    parser.add_argument("--win32-build",
                        help="the 32-bit Windows build (omraflash.exe, the operator, WNASPI32.DLL)")
    parser.add_argument("--wineprefix", help="a Wine prefix made by this machine's Wine")
    parser.add_argument("--win64-build",
                        help="the 64-bit Windows build (omraflash.exe and the operator)")
    parser.add_argument("--win32-test-exe",
                        help="a 32-bit omraflash.exe whose slots carry the guest drives' identities")
    parser.add_argument("--win64-test-exe",
                        help="a 64-bit omraflash.exe whose slots carry the guest drives' identities")
    parser.add_argument("--sim", help="omraflash-sim, to replay the test build's recordings")
    parser.add_argument("--slot-dir", help="the folder of the test build's slot1.ofs and slot2.ofs")
    parser.add_argument("--timeout", type=int, default=1500, help="seconds for the whole boot")
    parser.add_argument("--only", help="run only the cases whose names match this pattern (and "
                        "kernel-open, which the others need)")
    args = parser.parse_args()

    if not shutil.which("qemu-system-x86_64"):
        print("realkernel: skipped: qemu-system-x86_64 is not installed "
              "(scripts/install-deps --realkernel)")
        return 0
    artefacts = os.path.realpath(args.artefacts)
    os.makedirs(artefacts, exist_ok=True)
    shipped = os.path.realpath(args.shipped)
    test_build = os.path.realpath(args.test_build)

    all_drives = list(DRIVES)
    kernel = {}

    def kernel_opcodes(drive):
        return kernel.get(drive, set())

    open_script = ("import os, sys\n"
                   "for n in sys.argv[1:]:\n"
                   "    os.close(os.open('/dev/' + n, os.O_RDWR | os.O_NONBLOCK))\n")
    cases = [
        # What the kernel itself sends when each drive is opened and closed as the program does.
        Case("kernel-open", all_drives,
             ["bash", "-c", 'exec python3 -c "$0" $(cd /dev && ls sr*)', open_script], "",
             lambda r: check_open_only(r, all_drives)),
        # The shipped program: the maker's vendor and product on the SCSI drives, but qemu answers
        # zeros for the family code, and the IDE drive's vendor and product are qemu's own. Where
        # the text matches the image the family code is read again (a second INQUIRY).
        Case("shipped-lists-none", all_drives, [shipped, "--console"], "o\no\n",
             make_check_none_listed({"ide": 1, "scsi": 2, "usb": 2}, kernel_opcodes)),
    ]
    # The test build lists the drive; the update meets qemu's refusal of the vendor commands.
    # IDE and USB answer the first bank's write with CHECK CONDITION (status 2); virtio-scsi
    # refuses it at the transport, which the kernel reports as a host error with no SCSI status.
    refused = ["Status:0x2 ; Err:Flash command(M) has problems.", "Err:Flash Fail!!"]
    expected = {
        "ide": (refused, None),
        "scsi": (["Status:0x0 ; Err:Flash command(M) has problems.", "Err:Flash Fail!!"],
                 "A device attached to the system is not functioning."),
        "usb": (refused, None),
    }
    for drive in all_drives:
        cases.append(Case(f"listed-update-{drive}", [drive], [test_build, "--console"], "o\ns\ne\n",
                          make_check_refused_update(drive, *expected[drive])))
    # Each Linux run recorded as it runs; the recording, replayed on the simulator with the images
    # of the build that ran (the simulator's own are the shipped ones), must give the same run.
    if args.sim:
        sim = os.path.realpath(args.sim)
        for case in (c for c in cases if c.name != "kernel-open"):
            slot_dir = None if case.program[0] == shipped else os.path.realpath(args.slot_dir)
            case.program += ["--record", f"/run/out/{case.name}.jsonl"]
            case.check = both(case.check, make_check_replayed(sim, slot_dir, artefacts))

    if args.win32_build:
        win32_build = os.path.realpath(args.win32_build)
        prefix = os.path.realpath(args.wineprefix)
        guest = os.path.realpath(args.guest)
        # A prefix made by 64-bit Wine has an empty 32-bit system folder: it gets the guest's
        # 32-bit Wine DLLs, as Wine's own set-up of the prefix would copy them.
        syswow64 = os.path.join(prefix, "drive_c/windows/syswow64")
        # zlib1.dll, which user32 needs, comes with this machine's Wine (Debian builds it apart).
        for builtin in (os.path.join(guest, "wine32/usr/lib/i386-linux-gnu/wine/i386-windows"),
                        "/usr/lib/x86_64-linux-gnu/wine/i386-windows"):
            for name in os.listdir(builtin) if os.path.isdir(builtin) else []:
                target = os.path.join(syswow64, name)
                if not os.path.exists(target):
                    shutil.copy(os.path.join(builtin, name), target)
        # Wine's CD drives for the NT cases: the letters typed in the prefix's registry here (the
        # guest links them to its drives' nodes, before its Wine's mount manager reads both).
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        command = " & ".join(f"reg add HKLM\\Software\\Wine\\Drives /v {letter}: /t REG_SZ "
                             "/d cdrom /f" for letter in WINE_LETTERS)
        subprocess.run(["wine", "cmd", "/c", command], env=env, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        # The server writes the registry to the prefix's files when it ends.
        subprocess.run(["wineserver", "-w"], env=env, check=True)
        scenarios = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "win32",
                                 "scenarios")
        win98 = windows98_cases(win32_build, prefix,
                                os.path.join(win32_build, "sim", "WNASPI32.DLL"),
                                os.path.realpath(scenarios))
        builds = {"32": (os.path.join(win32_build, "bin", "omraflash.exe"),
                         os.path.join(win32_build, "bin", "omraflash-operator.exe"),
                         os.path.realpath(args.win32_test_exe) if args.win32_test_exe else None)}
        if args.win64_build:
            win64_build = os.path.realpath(args.win64_build)
            builds["64"] = (os.path.join(win64_build, "bin", "omraflash.exe"),
                            os.path.join(win64_build, "bin", "omraflash-operator.exe"),
                            os.path.realpath(args.win64_test_exe) if args.win64_test_exe
                            else None)
        # The product started where it cannot make its window.
        product = windows_path(builds["32"][0])
        cases.append(WineCase("win32-no-window", [product], None, prefix, None, make_check_said(
            1, [("that its window cannot be created",
                 r"^OMRAFlash: The window cannot be created \(error \d+\)\.\r?$")])))
        # Its check there: the report box cannot be shown, so the report is said instead, and the
        # check ends with its own code (no drive: 1).
        cases.append(WineCase("win32-no-window-check", [product, "--check"], None, prefix, None,
                              make_check_said(1, [
                                  ("that its report could not be shown",
                                   r"^OMRAFlash: a message box could not be shown \(error \d+\): "),
                                  ("the report", r"^Result: ")])))
        # The cases that end in a restart last: a restart ends every window of Wine's session.
        restarting = [c for c in win98 if c.name in ("win98-update", "win98-close-refused")]
        cases += [c for c in win98 if c not in restarting]
        if args.sim:
            sim = os.path.realpath(args.sim)
            replayed = make_check_replayed(sim, os.path.realpath(args.slot_dir), artefacts)
            replayed_shipped = make_check_replayed(sim, None, artefacts)
        else:
            replayed = replayed_shipped = lambda result: []
        cases += nt_cases(builds, prefix, kernel_opcodes, replayed, replayed_shipped)
        cases += restarting

    if args.only:
        cases = [c for c in cases if c.name == "kernel-open" or re.search(args.only, c.name)]
    results, faults = boot(os.path.realpath(args.guest), artefacts, cases, args.timeout)
    drives_file = os.path.join(artefacts, "drives")
    if os.path.exists(drives_file):
        for line in open(drives_file).read().splitlines():
            name, node = line.split()
            if node == "missing":
                faults.append(f"the guest has no {name} drive")

    passed = failed = 0
    for result in results:
        if result.case.name == "kernel-open" and result.trace is not None:
            for drive in all_drives:
                kernel[drive] = {c.opcode for c in result.commands[drive]}
            print(f"realkernel: the kernel's own commands at open: "
                  f"{ {d: sorted(hex(o) for o in k) for d, k in kernel.items()} }")
        case_faults = ["its trace is missing"] if result.trace is None else []
        case_faults += result.case.check(result)
        if case_faults:
            failed += 1
            print(f"realkernel: FAIL {result.case.name}")
            for fault in case_faults:
                print(f"    {fault}")
            print("    output:\n" + "\n".join("      " + l for l in result.output.splitlines()))
        else:
            passed += 1
            print(f"realkernel: ok   {result.case.name}")
    for fault in faults:
        failed += 1
        print(f"realkernel: FAIL boot: {fault}")
    print(f"realkernel: artefacts in {artefacts}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
