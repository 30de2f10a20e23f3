#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora (checked in; run again only to change them).
Inputs the fuzzers found (broken-duplicate-value-attribute, long-digit-run-after-zero-byte) are kept
beside them as found.

    python3 tests/fuzz/make-corpus.py

State blocks are in the plug-in's format: the magic number 0x21324356 and the
text's length as little-endian 32-bit integers, the one-line XML, a zero byte.
"""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
MAGIC = 0x21324356

DEFAULTS = [("voicing", "0"), ("predelay", "24"), ("decay", "2.2"), ("tone", "0"), ("width", "100"),
            ("mix", "100"), ("tailMode", "1"), ("tailAmount", "50"), ("tailHold", "342.5997314453125"),
            ("tailRelease", "400.2511291503906"), ("tailSync", "0"), ("scSource", "0"), ("skin", "0")]


def xml(params, tag="PARAMS"):
    children = "".join('<PARAM id="%s" value="%s"/>' % p for p in params)
    return '<?xml version="1.0" encoding="UTF-8"?> <%s>%s</%s>' % (tag, children, tag)


def block(text, length=None):
    data = text.encode("utf-8") + b"\0"
    return struct.pack("<II", MAGIC, len(data) - 1 if length is None else length) + data


perc = [(k, {"voicing": "1", "decay": "1.5", "tailMode": "2", "scSource": "1", "skin": "1"}.get(k, v)) for k, v in DEFAULTS]
state = {
    "valid-defaults": block(xml(DEFAULTS)),
    "valid-perc-gate-sidechain": block(xml(perc)),
    "valid-out-of-range-values": block(xml([("decay", "1e30"), ("predelay", "-5"), ("voicing", "7"), ("tone", "inf")])),
    "valid-some-parameters-only": block(xml([("mix", "35"), ("width", "0")])),
    "valid-nan-and-text-values": block(xml([("decay", "nan"), ("tone", "loud"), ("mix", "")])),
    "valid-lowercase-tag-unknown-id": block(xml([("mystery", "1"), ("mix", "20")], tag="params")),
    "broken-wrong-magic": struct.pack("<II", 0x12345678, 10) + b"<PARAMS/>\0",
    "broken-length-past-end": block(xml(DEFAULTS), length=1 << 30),
    "broken-truncated": block(xml(DEFAULTS))[:60],
    "broken-other-tag": block(xml(DEFAULTS, tag="PRESET")),
    "broken-not-xml": block("PARAMS decay=2"),
    "broken-empty": b"",
}

events = {
    "decay": '{"bind":"plate.decay","value":3.5}',
    "voicing-perc": '{"bind":"plate.voicing","value":"PERC"}',
    "tail-mode-index": '{"bind":"tail.mode","value":2}',
    "hold-note": '{"bind":"tail.hold","value":"1/8."}',
    "sync-text": '{"bind":"tail.sync","value":"true"}',
    "skin-light": '{"bind":"skin","value":"Light"}',
    "site": '{"bind":"brand.site","value":0}',
    "manual": '{"bind":"help.manual","value":"file:///etc/passwd"}',
    "unknown-bind": '{"bind":"plate.everything","value":1}',
    "nested-value": '{"bind":"plate.mix","value":{"value":[1,2,3]}}',
    "huge-number": '{"bind":"plate.predelay","value":1e308}',
    "not-an-object": '[1,"plate.decay"]',
}

for name, folder, items in (("state", "corpus/state", state), ("page-events", "corpus/page-events", events)):
    path = os.path.join(here, folder)
    os.makedirs(path, exist_ok=True)
    for key, value in items.items():
        with open(os.path.join(path, key), "wb") as f:
            f.write(value if isinstance(value, bytes) else value.encode("utf-8"))
