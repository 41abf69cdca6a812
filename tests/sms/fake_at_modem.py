#!/usr/bin/env python3
"""A GSM modem on a pseudo-terminal for tests: answers the AT commands Gammu sends, takes
messages in PDU mode (AT+CMGS) and records every command and PDU as one JSON object per line.

    fake_at_modem.py --link DIR/ttyGSM0 --log DIR/modem.log [--control DIR/control]
                     [--refuse NUMBER]... [--slow SECONDS] [--silent] [--no-smsc]
                     [--lifetime SECONDS]

--link names the symbolic link to the terminal to create. A NUMBER to refuse is the
destination as the PDU carries it (for example 8613800000001): its messages get
"+CMS ERROR: 500". --slow delays every message's answer; --silent answers nothing at all.
The control file, read again whenever it changes, holds the same switches one per line
("refuse 8613800000001", "accept" to refuse none again, "slow 6", "silent", "answer",
"quit").

The modem ends by itself when the process that started it ends, after --lifetime seconds
(default 600), or on "quit". It touches nothing but its terminal and the two files.
"""
import argparse
import json
import os
import select
import sys
import time
import tty

SMSC = "+8613800100500"


class Behaviour:
    def __init__(self, args):
        self.refused = set(args.refuse or [])
        self.slow = args.slow
        self.silent = args.silent
        self.no_smsc = args.no_smsc
        self.quit = False
        self.control = args.control
        self.control_stamp = None

    def reload(self):
        if not self.control:
            return
        try:
            stat = os.stat(self.control)
        except FileNotFoundError:
            return
        stamp = (stat.st_mtime_ns, stat.st_size)
        if stamp == self.control_stamp:
            return
        self.control_stamp = stamp
        with open(self.control, encoding="utf-8") as f:
            for line in f:
                words = line.split()
                if not words:
                    continue
                if words[0] == "refuse" and len(words) > 1:
                    self.refused.add(words[1])
                elif words[0] == "slow" and len(words) > 1:
                    self.slow = float(words[1])
                elif words[0] == "silent":
                    self.silent = True
                elif words[0] == "answer":
                    self.silent = False
                elif words[0] == "accept":
                    self.refused.clear()
                elif words[0] == "quit":
                    self.quit = True


def destination(pdu):
    """The destination digits of an SMS-SUBMIT PDU that starts with its SMSC field."""
    data = bytes.fromhex(pdu)
    i = 1 + data[0]  # SMSC length and field
    i += 2  # first octet, message reference
    digits = data[i]
    i += 2  # address length, type of address
    out = ""
    for b in data[i:i + (digits + 1) // 2]:
        out += "%d" % (b & 0x0F)
        if (b >> 4) != 0x0F:
            out += "%d" % (b >> 4)
    return out[:digits]


def tpdu_length(pdu):
    data = bytes.fromhex(pdu)
    return len(data) - 1 - data[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--link", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--control")
    parser.add_argument("--refuse", action="append")
    parser.add_argument("--slow", type=float, default=0.0)
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--no-smsc", action="store_true")
    parser.add_argument("--lifetime", type=float, default=600.0)
    args = parser.parse_args()

    behaviour = Behaviour(args)
    master, slave = os.openpty()
    tty.setraw(slave)  # Gammu sets its own modes; until then nothing is echoed or cooked
    try:
        os.unlink(args.link)
    except FileNotFoundError:
        pass
    os.symlink(os.ttyname(slave), args.link)
    log = open(args.log, "a", encoding="utf-8")

    def record(**entry):
        entry["time"] = round(time.time(), 3)
        log.write(json.dumps(entry) + "\n")
        log.flush()

    def answer(text):
        os.write(master, text.encode("ascii"))

    parent = os.getppid()
    end = time.monotonic() + args.lifetime
    echo = True
    pending = b""
    awaiting_pdu = None  # the length announced by AT+CMGS while its PDU is being typed
    record(event="ready", device=os.ttyname(slave))
    try:
        while time.monotonic() < end and os.getppid() == parent and not behaviour.quit:
            ready, _, _ = select.select([master], [], [], 0.2)
            behaviour.reload()
            if not ready:
                continue
            try:
                pending += os.read(master, 4096)
            except OSError:
                continue
            while True:
                if behaviour.silent:
                    if pending:
                        record(ignored=pending.decode("ascii", "replace"))
                    pending = b""
                    awaiting_pdu = None
                    break
                if awaiting_pdu is not None:
                    cut = min([i for i in (pending.find(b"\x1a"), pending.find(b"\x1b")) if i >= 0], default=-1)
                    if cut < 0:
                        break
                    ended_by = pending[cut:cut + 1]
                    pdu = pending[:cut].decode("ascii", "replace").strip()
                    pending = pending[cut + 1:]
                    announced, awaiting_pdu = awaiting_pdu, None
                    if ended_by == b"\x1b":
                        record(cancelled=pdu)
                        answer("\r\nOK\r\n")
                        continue
                    try:
                        to = destination(pdu)
                        length_ok = tpdu_length(pdu) == announced
                    except (ValueError, IndexError):
                        to, length_ok = "", False
                    accepted = length_ok and to not in behaviour.refused
                    record(pdu=pdu, to=to, announced=announced, length_ok=length_ok, accepted=accepted)
                    if behaviour.slow:
                        time.sleep(behaviour.slow)
                    if not length_ok:
                        answer("\r\n+CMS ERROR: 304\r\n")
                    elif accepted:
                        answer("\r\n+CMGS: 7\r\n\r\nOK\r\n")
                    else:
                        answer("\r\n+CMS ERROR: 500\r\n")
                    continue
                cut = pending.find(b"\r")
                if cut < 0:
                    break
                line = pending[:cut].decode("ascii", "replace").strip()
                pending = pending[cut + 1:].lstrip(b"\n")
                if not line:
                    continue
                record(cmd=line)
                if echo:
                    answer(line + "\r")
                command = line.upper()
                if command.startswith("ATE0"):
                    echo = False
                    answer("\r\nOK\r\n")
                elif command.startswith("ATE1"):
                    echo = True
                    answer("\r\nOK\r\n")
                elif command == "AT+CSCS=?":
                    answer('\r\n+CSCS: ("GSM","UCS2","IRA")\r\n\r\nOK\r\n')
                elif command == "AT+CSCS?":
                    answer('\r\n+CSCS: "GSM"\r\n\r\nOK\r\n')
                elif command == "AT+CGMI":
                    answer("\r\nTarvel\r\n\r\nOK\r\n")
                elif command == "AT+CGMM":
                    answer("\r\nFake GSM modem\r\n\r\nOK\r\n")
                elif command == "AT+CGMR":
                    answer("\r\n1.0\r\n\r\nOK\r\n")
                elif command == "AT+CGSN":
                    answer("\r\n350000000000001\r\n\r\nOK\r\n")
                elif command == "AT+CSCA?":
                    if behaviour.no_smsc:
                        answer('\r\n+CSCA: "",129\r\n\r\nOK\r\n')
                    else:
                        answer('\r\n+CSCA: "%s",145\r\n\r\nOK\r\n' % SMSC)
                elif command == "AT+CSQ":
                    answer("\r\n+CSQ: 20,99\r\n\r\nOK\r\n")
                elif command == "AT+CMGF=?":
                    answer("\r\n+CMGF: (0,1)\r\n\r\nOK\r\n")
                elif command.startswith("AT+CMGS="):
                    awaiting_pdu = int(command.split("=", 1)[1])
                    answer("\r\n> ")
                elif command in ("AT", "ATZ", "AT+CMEE=1", "AT+CMGF=0", "AT+CFUN=1") or command.startswith("AT+CSCS="):
                    answer("\r\nOK\r\n")
                else:
                    # What a plain GSM modem does not know (AT+MODE of some phones, probes).
                    answer("\r\nERROR\r\n")
    finally:
        record(event="end")
        try:
            os.unlink(args.link)
        except OSError:
            pass


if __name__ == "__main__":
    sys.exit(main())
