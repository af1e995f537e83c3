#!/usr/bin/env python3
"""Simulator of the KVX3 I/O box on a pseudo-terminal that a Wine prefix sees as a COM port.

Written from docs/box-protocol.md alone (it shares no code with KVX3Link). See README.md beside it for the
flags, the control socket and the state file.
"""
import argparse
import json
import os
import random
import select
import socket
import sys
import termios
import threading
import time
import tty

SOF = 0xA5
MAX_PAYLOAD = 32
CMD_IDENTIFY, CMD_STATUS, CMD_VERSION, CMD_MODE_SET, CMD_ERROR = 0x01, 0x02, 0x03, 0x04, 0x7F
COMMAND_NAMES = {0x01: "IDENTIFY", 0x02: "STATUS", 0x03: "VERSION", 0x04: "MODE_SET", 0x7F: "ERROR", 0x81: "IDENTIFY",
                 0x82: "STATUS", 0x83: "VERSION", 0x84: "MODE_SET"}
ERR_UNKNOWN, ERR_BAD_PAYLOAD, ERR_REFUSED, ERR_READ_FAULT, ERR_BUSY = 0x01, 0x02, 0x03, 0x04, 0x05
PARTIAL_TIMEOUT = 0.100  # a partial request followed by this much silence is discarded
SILENCE = object()  # what handle() gives for a request the box takes without a word
ECHO_LOST = object()  # what handle() gives for a MODE SET taken whose echo never reaches the line (see lose_echo)

# Behaviour that can be changed while running (control socket "set key=value"), with its type.
SETTINGS = {
    "kind": int,            # 0 hinge, 1 lite: the kind byte of the IDENTIFY reply
    "mode": int,            # 0 non-roaming, 1 roaming
    "version": str,         # VERSION reply text
    "serial": str,          # serial number in the IDENTIFY reply
    "delay_ms": int,        # wait this long before every reply
    "noise": int,           # bytes of noise before and after every reply
    "status_error": int,    # 1: STATUS gets the read-fault error reply
    "refuse": int,          # 1: MODE SET gets the refused error reply
    "reboot": float,        # >0: after an accepted mode change the port is absent this many seconds
    "reboot_before_echo": int,  # 1: that restart comes before the echo: the mode applied, the echo lost
    "silent_after_set": float,  # >0: an accepted change of mode is applied without an echo, and the box then
                                # answers nothing for this many seconds while its port stays present
    "lose_echo": float,     # >0: an accepted change of mode gets no echo; the box goes on answering in its old mode
                            # for this many seconds, then restarts to apply it (absent for `reboot` seconds)
    "keep_mode": int,       # 1: MODE SET is echoed as accepted but the box stays in its mode (a firmware that
                            # falls back after its restart)
    "absent": int,          # 1: the port is unplugged (link removed, pty closed)
    "hangup": int,          # 1: an unplug hangs up the pty, so a handle opened before fails instead of hearing silence
    "mute": int,            # 1: requests are read but never answered
    "corrupt": int,         # the next N replies go out with a damaged CRC
}


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def frame(seq, cmd, payload=b""):
    body = bytes([len(payload), seq & 0xFF, cmd]) + bytes(payload)
    crc = crc16(body)
    return bytes([SOF]) + body + bytes([crc >> 8, crc & 0xFF])


class Reader:
    """Resynchronising frame reader of the protocol's section 5."""

    def __init__(self):
        self.buf = bytearray()
        self.dropped = 0

    def feed(self, data):
        self.buf += data
        frames = []
        while True:
            i = self.buf.find(bytes([SOF]))
            if i < 0:
                self.dropped += len(self.buf)
                self.buf.clear()
                return frames
            self.dropped += i
            del self.buf[:i]
            if len(self.buf) < 2:
                return frames
            n = self.buf[1]
            if n > MAX_PAYLOAD:
                self.dropped += 1
                del self.buf[:1]
                continue
            if len(self.buf) < n + 6:
                later = self.complete_frame_after_start()
                if later is None:
                    return frames
                self.dropped += later
                del self.buf[:later]
                continue
            want = (self.buf[4 + n] << 8) | self.buf[5 + n]
            if crc16(self.buf[1:4 + n]) != want:
                self.dropped += 1
                del self.buf[:1]
                continue
            frames.append((self.buf[2], self.buf[3], bytes(self.buf[4:4 + n])))
            del self.buf[:n + 6]

    def complete_frame_after_start(self):
        """Offset of a later SOF that begins a complete frame with a good CRC, or None."""
        for at in range(1, len(self.buf) - 5):
            if self.buf[at] != SOF or self.buf[at + 1] > MAX_PAYLOAD:
                continue
            n = self.buf[at + 1]
            if at + n + 6 <= len(self.buf):
                want = (self.buf[at + 4 + n] << 8) | self.buf[at + 5 + n]
                if crc16(self.buf[at + 1:at + 4 + n]) == want:
                    return at
        return None


def write_file(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


class StateWriter(threading.Thread):
    """Writes the state file from a thread of its own, the latest state only. A disk busy with other work can hold
    a write or a rename for more than a second (seen while other builds ran), and the box's replies are due
    within the host's 150 ms window: they must never wait for the file."""

    def __init__(self, path, calls_path=None):
        super().__init__(daemon=True)
        self.path = path
        self.calls_path = calls_path
        self.cond = threading.Condition()
        self.text = None
        self.lines = []
        self.stopping = False

    def put(self, text):
        with self.cond:
            self.text = text
            self.cond.notify()

    def add_call(self, line):
        with self.cond:
            self.lines.append(line)
            self.cond.notify()

    def stop(self):
        """Writes what is still pending, then ends."""
        with self.cond:
            self.stopping = True
            self.cond.notify()
        self.join()

    def run(self):
        while True:
            with self.cond:
                while self.text is None and not self.lines and not self.stopping:
                    self.cond.wait()
                text, self.text = self.text, None
                lines, self.lines = self.lines, []
            if lines and self.calls_path:
                with open(self.calls_path, "a") as f:
                    f.writelines(lines)
            if text is None and not lines:
                return
            if text is not None and self.path:
                write_file(self.path, text)


class Box:
    def __init__(self, args):
        self.link = os.path.join(args.prefix, "dosdevices", "com%d" % args.com) if args.prefix else None
        self.state_path = args.state
        self.calls_path = args.calls
        self.s = {
            "kind": args.kind, "mode": args.mode, "version": args.version, "serial": args.serial,
            "delay_ms": args.delay_ms, "noise": args.noise, "status_error": int(args.status_error),
            "refuse": int(args.refuse), "reboot": args.reboot, "reboot_before_echo": int(args.reboot_before_echo),
            "absent": int(args.absent), "mute": int(args.mute), "corrupt": args.corrupt, "hangup": int(args.hangup),
            "silent_after_set": args.silent_after_set, "keep_mode": int(args.keep_mode),
            "lose_echo": args.lose_echo,
        }
        self.rng = random.Random(args.seed)
        self.master = self.slave = None
        self.retired = []         # ptys of earlier plug-ins, see unplug()
        self.pts = None
        self.reader = Reader()
        self.last_rx = 0.0
        self.outbox = []          # (due time, bytes) in order: a reply never overtakes an earlier, slower one
        self.reboot_at = None     # when the port goes away after an accepted mode change
        self.back_at = None       # when it comes back
        self.pending_mode = None
        self.silent_until = None  # see silent_after_set
        self.counts = {"identify": 0, "status": 0, "version": 0, "mode_set": 0, "unknown": 0, "replies": 0,
                       "errors": 0, "bytes_in": 0, "bytes_out": 0, "dropped": 0, "reboots": 0, "opens": 0,
                       "unanswered": 0}
        self.mode_sets = []
        self.writer = None        # see StateWriter; the first state is written before anyone waits for a reply
        if not self.s["absent"]:
            self.plug()
        self.write_state()

    # --- the port -------------------------------------------------------------------------------
    def plug(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave, termios.TCSANOW)
        tty.setraw(self.master, termios.TCSANOW)
        os.set_blocking(self.master, False)
        self.pts = os.ttyname(self.slave)
        self.reader = Reader()
        self.counts["opens"] += 1
        self.note("plugged in on %s" % self.pts)
        if self.link:
            os.makedirs(os.path.dirname(self.link), exist_ok=True)
            tmp = self.link + ".new"
            if os.path.lexists(tmp):
                os.unlink(tmp)
            os.symlink(self.pts, tmp)
            os.replace(tmp, self.link)

    def unplug(self):
        if self.present:
            self.note("unplugged")
        if self.link and os.path.lexists(self.link):
            os.unlink(self.link)
        # The unplugged port's pty stays open (drained, never answered) until the simulator ends: a handle opened
        # before sees silence, as from a pulled cable, no later plug-in can reuse its /dev/pts number while Wine
        # may still hold the old one, and Wine's server (whose controlling terminal it may have become) gets no
        # SIGHUP in the middle of a run.
        # With hangup set, the pty is closed instead: a handle opened before then fails on its next write, as one
        # on a USB adapter that was pulled out does.
        if self.master is not None and self.s["hangup"]:
            os.close(self.master)
            os.close(self.slave)
        elif self.master is not None:
            self.retired.append((self.master, self.slave))
        self.master = self.slave = None
        self.pts = None
        self.outbox.clear()

    def close_all(self):
        self.unplug()
        for pair in self.retired:
            for fd in pair:
                os.close(fd)
        self.retired.clear()

    @property
    def present(self):
        return self.master is not None

    # --- protocol -------------------------------------------------------------------------------
    def handle(self, seq, cmd, payload):
        s = self.s
        if cmd == CMD_IDENTIFY:
            self.counts["identify"] += 1
            serial = s["serial"].encode("ascii", "replace")[:12]
            return frame(seq, 0x81, bytes([s["kind"] & 0xFF, 1]) + serial)
        if cmd == CMD_STATUS:
            self.counts["status"] += 1
            if s["status_error"]:
                return self.error(seq, cmd, ERR_READ_FAULT)
            return frame(seq, 0x82, bytes([s["mode"] & 0xFF]))
        if cmd == CMD_VERSION:
            self.counts["version"] += 1
            return frame(seq, 0x83, s["version"].encode("latin-1", "replace")[:MAX_PAYLOAD])
        if cmd == CMD_MODE_SET:
            self.counts["mode_set"] += 1
            if len(payload) != 1 or payload[0] > 1:
                return self.error(seq, cmd, ERR_BAD_PAYLOAD)
            self.mode_sets.append(payload[0])
            if s["refuse"]:
                return self.error(seq, cmd, ERR_REFUSED)
            if s["keep_mode"]:
                return frame(seq, 0x84, bytes([payload[0]]))
            if s["silent_after_set"] > 0 and payload[0] != s["mode"]:
                # The box applies the mode and restarts behind a USB bridge that stays up: no echo, then silence.
                s["mode"] = payload[0]
                return SILENCE
            if s["lose_echo"] > 0 and payload[0] != s["mode"]:
                # The box takes the mode, its echo is lost on the line, and it applies the mode by a restart a
                # moment later: until then it reports its old mode.
                self.pending_mode = payload[0]
                return ECHO_LOST
            if s["reboot"] > 0 and payload[0] != s["mode"] and s["reboot_before_echo"]:
                # The box applies the mode and its USB side restarts at once: the echo never leaves.
                s["mode"] = payload[0]
                return None
            if s["reboot"] > 0 and payload[0] != s["mode"]:
                self.pending_mode = payload[0]
                self.reboot_at = 0.0  # armed once the reply has gone out
            else:
                s["mode"] = payload[0]
            return frame(seq, 0x84, bytes([payload[0]]))
        self.counts["unknown"] += 1
        return self.error(seq, cmd, ERR_UNKNOWN)

    def error(self, seq, cmd, code):
        self.counts["errors"] += 1
        return frame(seq, CMD_ERROR, bytes([cmd, code]))

    def noise(self):
        n = self.s["noise"]
        if n <= 0:
            return b""
        data = bytearray(self.rng.randrange(256) for _ in range(n))
        # Put a start byte with a plausible length in it, so the reader has to reject a false frame start.
        at = self.rng.randrange(n)
        data[at] = SOF
        if at + 1 < n:
            data[at + 1] = self.rng.randrange(MAX_PAYLOAD + 1)
        return bytes(data)

    def on_bytes(self, data, now):
        self.counts["bytes_in"] += len(data)
        if self.reader.buf and now - self.last_rx > PARTIAL_TIMEOUT:
            self.reader.dropped += len(self.reader.buf)
            self.reader.buf.clear()
        self.last_rx = now
        for seq, cmd, payload in self.reader.feed(data):
            if self.silent_until is not None and now < self.silent_until:
                self.counts["unanswered"] += 1
                continue
            self.silent_until = None
            reply = self.handle(seq, cmd, payload)
            name = COMMAND_NAMES.get(cmd, "0x%02X" % cmd)
            if reply is None:
                self.note("%s seq %d %s: port gone before the echo" % (name, seq, payload.hex()))
                self.restart(now)
                break  # whatever else was on the line went with the port
            if reply is ECHO_LOST:
                self.note("%s seq %d %s: echo lost, restart in %.3f s" % (name, seq, payload.hex(),
                                                                          self.s["lose_echo"]))
                self.reboot_at = now + self.s["lose_echo"]
                continue
            if reply is SILENCE:
                self.silent_until = now + self.s["silent_after_set"]
                self.outbox.clear()
                continue
            if self.s["mute"]:
                self.note("%s seq %d %s: muted" % (name, seq, payload.hex()))
                continue
            answer = COMMAND_NAMES.get(reply[3], "0x%02X" % reply[3])
            self.note("%s seq %d %s -> %s %s" % (name, seq, payload.hex(), answer, reply[4:-2].hex()))
            if self.s["corrupt"] > 0:
                self.s["corrupt"] -= 1
                reply = reply[:-1] + bytes([reply[-1] ^ 0x5A])
            self.counts["replies"] += 1
            due = now + self.s["delay_ms"] / 1000.0
            self.outbox.append((due, self.noise() + reply + self.noise()))
        self.counts["dropped"] = self.reader.dropped

    def flush_due(self, now):
        while self.outbox and self.outbox[0][0] <= now and self.present:
            _, data = self.outbox.pop(0)
            try:
                os.write(self.master, data)
                self.counts["bytes_out"] += len(data)
            except OSError:
                pass
        if self.reboot_at == 0.0 and not self.outbox:
            self.reboot_at = now + 0.05

    # --- control ----------------------------------------------------------------------------------
    def apply(self, key, value):
        if key not in SETTINGS:
            raise ValueError("unknown setting %r" % key)
        v = SETTINGS[key](value)
        self.s[key] = v
        if key == "absent":
            if v and self.present:
                self.unplug()
            elif not v and self.back_at is not None:
                self.come_back()  # a restart ends now: a test decides when the box is back
            elif not v and not self.present:
                self.plug()

    def state(self):
        silent = self.silent_until is not None and time.monotonic() < self.silent_until
        return {"present": self.present, "pts": self.pts, "link": self.link, "pid": os.getpid(),
                "rebooting": self.back_at is not None, "silent": silent, "pending": len(self.outbox),
                "settings": dict(self.s), "counts": dict(self.counts),
                "mode_sets": list(self.mode_sets), "mode": self.s["mode"]}

    def write_state(self):
        if not self.state_path:
            return
        text = json.dumps(self.state(), indent=1, sort_keys=True)
        if self.writer:
            self.writer.put(text)
        else:
            write_file(self.state_path, text)

    def start_writer(self):
        if self.state_path or self.calls_path:
            self.writer = StateWriter(self.state_path, self.calls_path)
            self.writer.start()

    def note(self, text):
        """One line of the calls file: what the host asked and what went back, plug changes, control commands."""
        if self.writer and self.calls_path:
            self.writer.add_call("%s %s\n" % (time.strftime("%H:%M:%S") + ("%.3f" % (time.time() % 1))[1:], text))

    def stop_writer(self):
        if self.writer:
            self.writer.stop()
            self.writer = None

    def control(self, line):
        words = line.split()
        if words and words[0] != "get":
            self.note("control: %s" % line.strip())
        if not words:
            return "error empty"
        if words[0] == "get":
            return json.dumps(self.state(), sort_keys=True)
        if words[0] == "set":
            try:
                for w in words[1:]:
                    key, _, value = w.partition("=")
                    self.apply(key, value)
            except ValueError as e:
                return "error %s" % e
            return "ok"
        if words[0] == "quit":
            return "bye"
        return "error unknown command %r" % words[0]

    # --- timers -----------------------------------------------------------------------------------
    def restart(self, now):
        self.reboot_at = None
        self.counts["reboots"] += 1
        self.unplug()
        self.back_at = now + self.s["reboot"]

    def tick(self, now):
        if self.reboot_at and now >= self.reboot_at:
            self.restart(now)
        if self.back_at is not None and now >= self.back_at:
            self.come_back()

    def come_back(self):
        self.back_at = None
        if self.pending_mode is not None:
            self.s["mode"] = self.pending_mode
            self.pending_mode = None
        if not self.s["absent"]:
            self.plug()

    def next_wakeup(self, now):
        times = [now + 0.05]
        if self.outbox:
            times.append(self.outbox[0][0])
        if self.reboot_at:
            times.append(self.reboot_at)
        if self.back_at is not None:
            times.append(self.back_at)
        return max(0.0, min(times) - now)


def serve(box, control_path):
    listener = None
    if control_path:
        if os.path.lexists(control_path):
            os.unlink(control_path)
        # The socket appears under its name only once it listens: a client that sees the file (simcontrol waits
        # for it) and connects between bind and listen would be refused.
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        binding = f"{control_path}.{os.getpid()}"
        if os.path.lexists(binding):
            os.unlink(binding)
        listener.bind(binding)
        listener.listen(4)
        os.rename(binding, control_path)
    clients = {}
    running = True
    box.start_writer()
    box.note("started, %s, settings %s" % ("on " + box.pts if box.present else "unplugged",
                                           json.dumps(box.s, sort_keys=True)))
    try:
        while running:
            now = time.monotonic()
            fds = [c for c in clients]
            if listener:
                fds.append(listener)
            if box.present:
                fds.append(box.master)
            retired = [m for m, _ in box.retired]
            fds.extend(retired)
            readable, _, _ = select.select(fds, [], [], box.next_wakeup(now))
            now = time.monotonic()
            changed = False
            for fd in readable:
                if fd is listener:
                    conn, _ = listener.accept()
                    clients[conn] = b""
                elif fd in clients:
                    data = fd.recv(4096)
                    if not data:
                        fd.close()
                        del clients[fd]
                        continue
                    clients[fd] += data
                    while b"\n" in clients[fd]:
                        line, _, rest = clients[fd].partition(b"\n")
                        clients[fd] = rest
                        answer = box.control(line.decode("utf-8", "replace"))
                        changed = True
                        box.write_state()
                        fd.sendall(answer.encode() + b"\n")
                        if answer == "bye":
                            running = False
                elif fd in retired:
                    try:
                        os.read(fd, 4096)
                    except OSError:
                        pass
                elif box.present and fd == box.master:
                    try:
                        data = os.read(box.master, 4096)
                    except (BlockingIOError, InterruptedError):
                        data = b""
                    except OSError:
                        data = b""  # EIO while no one holds the line open
                    if data:
                        box.on_bytes(data, now)
                        changed = True
            before = (box.present, box.counts["bytes_out"])
            box.flush_due(now)
            box.tick(now)
            if changed or before != (box.present, box.counts["bytes_out"]):
                box.write_state()
    finally:
        box.close_all()
        box.write_state()
        box.stop_writer()
        if listener:
            listener.close()
            os.unlink(control_path)


def control_client(path, line):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.connect(path)
        s.sendall(line.encode() + b"\n")
        data = b""
        while not data.endswith(b"\n"):
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    return data.decode().strip()


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv and argv[0] == "ctl":
        if len(argv) < 3:
            print("usage: boxsim.py ctl SOCKET get|set key=value...|quit", file=sys.stderr)
            return 2
        answer = control_client(argv[1], " ".join(argv[2:]))
        print(answer)
        return 0 if not answer.startswith("error") else 1
    p = argparse.ArgumentParser(description="KVX3 I/O box simulator on a pty linked into a Wine prefix")
    p.add_argument("--prefix", help="Wine prefix; the port appears as <prefix>/dosdevices/comN")
    p.add_argument("--com", type=int, default=5, help="COM port number (default 5)")
    p.add_argument("--kind", type=int, default=1, help="box kind: 0 hinge, 1 lite (default 1)")
    p.add_argument("--mode", type=int, default=0, help="mode at start: 0 non-roaming, 1 roaming")
    p.add_argument("--version", default="KVX3-2.14.007", help="firmware version text")
    p.add_argument("--serial", default="SIM0001", help="serial number in the IDENTIFY reply")
    p.add_argument("--state", help="JSON state file, rewritten on every change")
    p.add_argument("--control", help="unix socket for changes while running")
    p.add_argument("--calls", help="text file: one line per request and its answer, plug changes, control commands")
    p.add_argument("--delay-ms", type=int, default=0, help="wait before every reply")
    p.add_argument("--noise", type=int, default=0, help="bytes of noise before and after every reply")
    p.add_argument("--status-error", action="store_true", help="answer STATUS with a read fault")
    p.add_argument("--refuse", action="store_true", help="refuse every MODE SET")
    p.add_argument("--reboot", type=float, default=0.0, help="seconds absent after an accepted mode change")
    p.add_argument("--reboot-before-echo", action="store_true",
                   help="with --reboot: the mode is applied and the port goes before the echo is written")
    p.add_argument("--silent-after-set", type=float, default=0.0,
                   help="an accepted change of mode gets no echo, and then nothing is answered for this many seconds")
    p.add_argument("--lose-echo", type=float, default=0.0,
                   help="an accepted change of mode gets no echo, the box reports its old mode for this many seconds "
                        "and then restarts (absent for --reboot seconds) into the new mode")
    p.add_argument("--keep-mode", action="store_true", help="echo every MODE SET but stay in the mode")
    p.add_argument("--absent", action="store_true", help="start unplugged")
    p.add_argument("--hangup", action="store_true", help="unplugging hangs up the line: open handles fail")
    p.add_argument("--mute", action="store_true", help="never answer")
    p.add_argument("--corrupt", type=int, default=0, help="damage the CRC of the next N replies")
    p.add_argument("--seed", type=int, default=1, help="seed of the noise")
    args = p.parse_args(argv)
    box = Box(args)
    try:
        serve(box, args.control)
    except KeyboardInterrupt:
        pass
    return 0


def _stop(*_):
    raise KeyboardInterrupt


if __name__ == "__main__":
    import signal
    signal.signal(signal.SIGTERM, _stop)
    sys.exit(main())
