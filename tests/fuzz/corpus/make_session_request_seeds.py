#!/usr/bin/env python3
"""Writes the seed inputs of KVR_ZelNetDeviceSessionFuzz: a model byte, the
script of requests, then the device's replies in the order the library asks
(see the target's header). Each reply is a control byte (1: the request's
stamp goes into bytes 10 to 17) and the reply's bytes, laid out as the
device sends them.
    tests/fuzz/corpus/make_session_request_seeds.py
"""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "KVR_ZelNetDeviceSessionFuzz")
WORD = b"Brane_3A"  # the family word of the models' row
ALL = b"QMTR_ALL"  # the word of the login packets

# Requests of the script: (request, parameter).
READ_SETTINGS, WRITE_SETTINGS, DMX_INFO, DMX_INFO_TCP, MODE, ALIVE = 0, 1, 2, 3, 4, 5
READ_FILE, WRITE_FILE, ERASE_FILE, FORMAT, ERASE_SHOW, AT = 6, 7, 8, 9, 10, 11
READ_FLASH, WRITE_FLASH, READ_SHOW, STAND_ALONE, HOST_DRIVEN = 6, 7, 8, 9, 10
DISK_STATUS, DISK_CONTROL, READ_SECTORS, WRITE_SECTORS = 12, 13, 14, 15


def header(word, opcode):
    # Family word, u16 opcode, u64 stamp (the peer copies the request's in).
    return word + struct.pack("<HQ", opcode, 0)


def stamped(body):
    return b"\x01" + body


def as_is(body):
    return b"\x00" + body


def status_reply(opcode, status=0, word=WORD):
    return stamped(header(word, opcode) + struct.pack("<I", status))


def login(status=0):
    salt = bytes((i * 37 + 11) & 255 for i in range(32))
    return stamped(header(ALL, 71) + struct.pack("<I", 0) + salt) + status_reply(72, status)


def settings_block(index):
    data = bytes((index * 512 + i) & 255 for i in range(512))
    return stamped(header(WORD, 11) + struct.pack("<II", 0, 0) + data)


def dmx_info(opcode, size):
    info = bytes(range(size))
    return stamped(header(WORD, opcode) + struct.pack("<I", 0) + info)


def mode_echo(mode):
    return as_is(WORD + struct.pack("<HH", 5, mode))


def alive_reply():
    rec = b"FUZZDEV".ljust(10, b"\0") + b"\0" * 10 + struct.pack("<HII", 105, 0, 4242)
    rec += struct.pack("<HHHI", 0x7F00, 0x0001, 0, 64) + b"\0\0" + struct.pack("<I", 1) + b"\0\0"
    return as_is(WORD + struct.pack("<H", 201) + rec[:32])


def file_block(control, data, name=b"show.bin"):
    body = WORD + struct.pack("<H", 32) + name.ljust(32, b"\0")
    body += bytes([control, 0]) + struct.pack("<HH", len(data), 0) + data.ljust(512, b"\0")
    return as_is(body)


def file_ack():
    return as_is(WORD + struct.pack("<HI", 32, 0))


def flash_read(data):
    return stamped(header(WORD, 115) + struct.pack("<IH", 0, len(data)) + data.ljust(512, b"\0"))


def at_exchange(text):
    ack = header(WORD, 128) + struct.pack("<I", 0)
    line = header(WORD, 127) + struct.pack("<I", 0) + text.ljust(256, b"\0")
    return stamped(ack + line)


def sector_read(index):
    return stamped(header(WORD, 112) + struct.pack("<I", 0) + bytes((index + i) & 255 for i in range(512)))


def disk_control(value):
    return stamped(header(WORD, 113) + struct.pack("<II", 0, value))


def seed(name, model, script, replies):
    body = bytes([model, len(script)]) + b"".join(bytes(step) for step in script) + b"".join(replies)
    with open(os.path.join(OUT, name), "wb") as out:
        out.write(body)


os.makedirs(OUT, exist_ok=True)
# The open alone, on both models, and with the password refused.
seed("open-files", 0, [], [login()])
seed("open-flash", 1, [], [login()])
seed("open-refused", 0, [], [login(10)])
# Settings: 1,000 bytes read in two blocks and written in two frames.
seed("settings-read-write", 0, [(READ_SETTINGS, 250), (WRITE_SETTINGS, 250)],
     [login(), settings_block(0), settings_block(1), status_reply(10), status_reply(10)])
seed("settings-status", 0, [(READ_SETTINGS, 10)], [login(), status_reply(11, 5)])
# DMX information in both forms, the mode and an alive exchange.
seed("dmx-info-mode-alive", 0, [(DMX_INFO, 0), (DMX_INFO_TCP, 0), (MODE, 0), (ALIVE, 0)],
     [login(), dmx_info(26, 22), dmx_info(123, 16), mode_echo(2), alive_reply()])
# Files: a read of two blocks, a write of one block and the close, erase,
# format, the show's erasure and an AT command.
seed("file-read", 0, [(READ_FILE, 0)],
     [login(), file_block(1, bytes(range(256)) * 2), file_block(2, b"end of file")])
seed("file-missing", 0, [(READ_FILE, 1)], [login(), file_block(0, b"")])
seed("file-write", 0, [(WRITE_FILE, 4)], [login(), file_ack(), file_ack()])
seed("file-erase-format", 0, [(ERASE_FILE, 0), (FORMAT, 0)], [login(), status_reply(29), status_reply(28)])
seed("erase-show", 0, [(ERASE_SHOW, 0)], [login(), as_is(WORD + struct.pack("<H", 33))])
seed("at-command", 0, [(AT, 10)], [login(), at_exchange(b"AT version:1.7.4\r\nOK")])
# Flash: a read of 81 bytes at 16, a write in the host-driven mode, the
# stand-alone mode and back.
seed("flash-read", 1, [(READ_FLASH, 10)], [login(), flash_read(bytes(range(81)))])
seed("flash-write", 1, [(MODE, 0), (WRITE_FLASH, 10)], [login(), mode_echo(2), status_reply(114)])
# The whole show: its format (3) and size from the header, then its bytes.
seed("flash-read-show", 1, [(READ_SHOW, 0)],
     [login(), flash_read(struct.pack("<II", 0x103, 64)), flash_read(struct.pack("<I", 64)),
      flash_read(bytes(range(64)))])
seed("flash-modes", 1, [(STAND_ALONE, 0), (HOST_DRIVEN, 0)], [login(), mode_echo(3), mode_echo(2)])
# The storage's sectors: status and initialise (status byte 0, ready), the
# sector count, two sectors read and two written.
seed("disk-status-control", 0, [(DISK_STATUS, 0), (DISK_STATUS, 1), (DISK_CONTROL, 1)],
     [login(), status_reply(116), status_reply(117), disk_control(4096)])
seed("disk-read-write", 1, [(READ_SECTORS, 2), (WRITE_SECTORS, 5)],
     [login(), sector_read(2), sector_read(3), status_reply(111), status_reply(111)])
# Frames the device sends unasked after a reply: an AT line outside an
# exchange (word, 127, eight bytes not read, the text from 18), an RDM frame
# (universe 0, status 0, 256 data bytes, length 3) and an alive reply.
unasked_line = b"\x00" + WORD + struct.pack("<HQ", 127, 0) + b"+IPD,4:ping".ljust(256, b"\0")
unasked_rdm = b"\x01" + header(WORD, 27) + struct.pack("<HH", 0, 0) + b"\xcc\x01\x18".ljust(256, b"\0")
unasked_rdm += struct.pack("<H", 3)
seed("unasked-frames", 0, [(READ_SETTINGS, 10), (DMX_INFO_TCP, 0), (AT, 10)],
     [login(), b"\x05" + settings_block(0)[1:] + unasked_line, b"\x05" + dmx_info(123, 16)[1:] + unasked_rdm,
      at_exchange(b"OK")])
seed("unasked-alive", 1, [(DMX_INFO_TCP, 0), (DMX_INFO_TCP, 0)],
     [login(), b"\x05" + dmx_info(123, 16)[1:] + b"\x02" + alive_reply()[1:], dmx_info(123, 16)])
