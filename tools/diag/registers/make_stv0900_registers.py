#!/usr/bin/env python3
"""Turns a published STV0900 register definition header into the register
tools' table, stv0900_registers.txt beside this script.

Run by hand, with the header's path:
    tools/diag/registers/make_stv0900_registers.py stv0900_reg.h > \
        tools/diag/registers/stv0900_registers.txt
The header is Linux's drivers/media/dvb-frontends/stv0900_reg.h (Debian's
linux-source package); it is not kept here. Only its facts are taken: the
"#define R0900_<name> <address>" and "#define F0900_<name> <id>" lines, a
field's id being its register's address shifted up 16 bits with its mask
below.

The table holds the shared registers, those of demodulator path 1 (P1_) and
two of path 2 (P2_I2CRPT, P2_AEP), each register with its fields after it, in
ascending address, grouped by address into their /proc directories; a
register outside every group has no file and is left out. CFR22 to CFR20 of
path 1 stand after TSTRES0, where the chip's own table orders them.
"""

import re
import sys

GROUPS = [
    (0xF100, 0xF169, "sys"),
    (0xF1B3, 0xF1E3, "sys"),
    (0xF170, 0xF188, "fsk"),
    (0xF1A0, 0xF1AD, "dis"),
    (0xF216, 0xF525, "dmd"),
    (0xF532, 0xF545, "dvbs1"),
    (0xF550, 0xF56F, "dvbs2"),
    (0xFA03, 0xFA98, "dvbs2"),
    (0xF570, 0xF670, "ts"),
    (0xFF11, 0xFF44, "tst"),
]
PATH2_KEPT = ("P2_I2CRPT", "P2_AEP")
MOVED = ("P1_CFR22", "P1_CFR21", "P1_CFR20")
MOVED_AFTER = "TSTRES0"


def group_of(address):
    for first, last, group in GROUPS:
        if first <= address <= last:
            return group
    return None


def kept(name):
    return not name.startswith("P2_") or name in PATH2_KEPT


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: %s stv0900_reg.h\n" % argv[0])
        return 2
    line_re = re.compile(r"^#define\s+([RF])0900_(\w+)\s+(0x[0-9A-Fa-f]+)\s*$")
    registers = []  # [name, address, [(field name, id)]]
    left_out = []
    for line in open(argv[1], encoding="utf-8"):
        m = line_re.match(line)
        if not m:
            continue
        kind, name, value = m.group(1), m.group(2), int(m.group(3), 16)
        if kind == "R":
            registers.append([name, value, []])
        elif registers and registers[-1][1] == value >> 16:
            registers[-1][2].append((name, value))
        else:
            sys.stderr.write("field %s outside its register\n" % name)
            return 1
    table = []
    for register in registers:
        name, address, _ = register
        if not kept(name):
            continue
        if group_of(address) is None:
            left_out.append("%s 0x%04X" % (name, address))
            continue
        table.append(register)
    table.sort(key=lambda r: r[1])
    moved = [r for r in table if r[0] in MOVED]
    table = [r for r in table if r[0] not in MOVED]
    at = [i for i, r in enumerate(table) if r[0] == MOVED_AFTER]
    if len(moved) != len(MOVED) or len(at) != 1:
        sys.stderr.write("CFR22 to CFR20 or TSTRES0 missing\n")
        return 1
    table[at[0] + 1:at[0] + 1] = sorted(moved, key=lambda r: r[1])

    fields = sum(len(r[2]) for r in table)
    out = sys.stdout
    out.write("# The demodulator's registers and fields that the register tools know, in\n")
    out.write("# table order: the /proc group and name, then the id (a register's address;\n")
    out.write("# a field's address shifted up 16 bits with its bit mask below). One entry\n")
    out.write("# a line; the build turns this file into the table.\n")
    out.write("#\n")
    out.write("# Made by make_stv0900_registers.py from the STV0900 register and field\n")
    out.write("# definitions published in Linux's drivers/media/dvb-frontends/stv0900_reg.h\n")
    out.write("# (Debian linux-source-6.1 6.1.195-1; Copyright ST Microelectronics, NetUP\n")
    out.write("# Inc.; GPL-2.0-or-later), names, addresses and masks only.\n")
    out.write("# %d entries: %d registers, %d fields.\n" % (len(table) + fields, len(table), fields))
    for name in left_out:
        out.write("# Left out, in no /proc group: %s.\n" % name)
    for name, address, register_fields in table:
        group = group_of(address)
        out.write("%s/RSTV0900_%s 0x%04X\n" % (group, name, address))
        for field, ident in register_fields:
            out.write("%s/FSTV0900_%s 0x%08X\n" % (group, field, ident))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
