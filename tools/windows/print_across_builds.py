#!/usr/bin/env python3
"""A receipt and a kitchen ticket printed by the Linux pos_invoke and by the
Windows pos_invoke.exe under Wine must be the same bytes. Each build prints
the same records at the same fixed time to two pseudo-terminal printers: the
Linux build finds them in a serial folder, the Windows build as COM7 and COM8,
which Wine's device folder maps to the pseudo-terminals.

    print_across_builds.py LINUX_POS_INVOKE WINDOWS_POS_INVOKE_EXE WORK_DIR

Wine's environment (WINEPREFIX, the wine64 program in WINE) comes from
tools/windows/wine-env.sh. Exits 1 when the two builds printed differently.
"""
import json
import os
import pty
import select
import subprocess
import sys
import threading
import time

NOW = '2026-03-14T09:20:00+09:00'
RECEIPT = {
    'order_number': 'A-17', 'items': [{'name': '아이스 아메리카노', 'qty': 2, 'price': 4500}],
    'subtotal': 9000, 'discount': 0, 'total': 9000, 'payment_method': '현금', 'received_amount': 10000,
}
KITCHEN = {'order_number': '17', 'items': [{'name': '카페라떼', 'qty': 1, 'options': '샷추가'}]}
STATUS_QUERIES = [bytes([0x10, 0x04, n]) for n in (1, 2, 3, 4)]


class Printer:
    """A pseudo-terminal that answers the status query as a ready printer and keeps the rest."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        self.name = os.ttyname(self.slave)
        self.received = bytearray()
        self.last = time.monotonic()
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if not ready:
                continue
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            self.received += chunk
            self.last = time.monotonic()
            for _ in range(chunk.count(b'\x10\x04')):
                os.write(self.master, b'\x12')

    def job(self):
        """What arrived once it has been quiet a while, without the status queries."""
        while time.monotonic() - self.last < 1.0:
            time.sleep(0.1)
        data = bytes(self.received)
        for query in STATUS_QUERIES:
            data = data.replace(query, b'')
        return data

    def close(self):
        self.stop = True
        self.thread.join()
        os.close(self.master)
        os.close(self.slave)


def commands():
    printers = [{'port': 'COM7', 'baud_rate': 115200, 'receipt': True, 'kitchen': False},
                {'port': 'COM8', 'baud_rate': 115200, 'receipt': False, 'kitchen': True}]
    lines = [{'cmd': 'set_printer_config', 'args': {'printers': printers}},
             {'cmd': 'print_receipt', 'args': {'data': RECEIPT}},
             {'cmd': 'print_kitchen_ticket', 'args': {'data': KITCHEN}}]
    return ''.join(json.dumps(line, ensure_ascii=False) + '\n' for line in lines).encode()


def print_with(argv, env):
    done = subprocess.run(argv, input=commands(), capture_output=True, env=env, timeout=120)
    answers = done.stdout.decode(errors='replace')
    if done.returncode != 0 or answers.count('"ok"') != 3:
        sys.exit(f'{argv[0]} did not print: exit {done.returncode}\n{answers}\n{done.stderr.decode(errors="replace")}')


def main():
    linux, windows, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    jobs = {}

    receipt, kitchen = Printer(), Printer()
    folder = os.path.join(work, 'serial')
    os.makedirs(folder, exist_ok=True)
    for port, printer in (('COM7', receipt), ('COM8', kitchen)):
        link = os.path.join(folder, port)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(printer.name, link)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, 'config'), XDG_DATA_HOME=os.path.join(work, 'data'))
    print_with([linux, '--serial-dir', folder, '--now', NOW], env)
    jobs['linux'] = (receipt.job(), kitchen.job())
    receipt.close()
    kitchen.close()

    receipt, kitchen = Printer(), Printer()
    devices = os.path.join(os.environ['WINEPREFIX'], 'dosdevices')
    for port, printer in (('com7', receipt), ('com8', kitchen)):
        link = os.path.join(devices, port)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(printer.name, link)
    print_with([os.environ['WINE'], windows, '--now', NOW], dict(os.environ))
    jobs['windows'] = (receipt.job(), kitchen.job())
    receipt.close()
    kitchen.close()

    failed = False
    for index, name in enumerate(('receipt', 'kitchen ticket')):
        linux_bytes, windows_bytes = jobs['linux'][index], jobs['windows'][index]
        for build in ('linux', 'windows'):
            with open(os.path.join(work, f'{name.replace(" ", "-")}-{build}.bin'), 'wb') as out:
                out.write(jobs[build][index])
        if not linux_bytes or linux_bytes != windows_bytes:
            failed = True
            print(f'{name}: Linux printed {len(linux_bytes)} bytes, Windows {len(windows_bytes)}: not the same', file=sys.stderr)
        else:
            print(f'{name}: the same {len(linux_bytes)} bytes from both builds')
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
