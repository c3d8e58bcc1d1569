"""tests/python: examples/index_collection.py over a generated collection of a few hundred packages and archives
(with files that hold none, and a damaged one): the same lines from a local process pool and from
a Dask LocalCluster, each member's SHA-256 and verdict right."""
import hashlib
import importlib.util
import json
import os
import sys

import pytest

import setup16

EXAMPLES = os.environ.get("SETUP16_EXAMPLES", os.path.join(os.path.dirname(__file__), "..", "..", "examples"))
STUB = os.environ.get("SETUP16_STUB")


def load_example():
    found = importlib.util.spec_from_file_location("index_collection", os.path.join(EXAMPLES, "index_collection.py"))
    module = importlib.util.module_from_spec(found)
    sys.modules["index_collection"] = module
    found.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def collection(tmp_path_factory):
    """A tree of 240 packages and archives in nested folders, 30 files without an archive and one
    archive with a damaged member; answers the root and the expected (file, name) -> sha256."""
    if not STUB:
        pytest.skip("no stub named (SETUP16_STUB)")
    root = tmp_path_factory.mktemp("collection")
    expected = {}
    for n in range(240):
        folder = root / f"disk{n % 12:02d}" / ("images" if n % 3 else "")
        folder.mkdir(parents=True, exist_ok=True)
        members = [(f"setup{n}.inf", f"[setup {n}]\r\n".encode() * (n + 1)),
                   (f"data{n % 7}.bin", bytes((n * i) % 251 for i in range(500 + n)))]
        if n % 2:
            path = folder / f"SETUP{n}.EXE"
            setup16.pack(path, [("setupmn.exe", b"#!/bin/sh\n")] + members, stub=STUB, parse="fast")
            members = [("setupmn.exe", b"#!/bin/sh\n")] + members
        else:
            path = folder / f"DISK{n}.ARV"
            setup16.create(path, members, parse="fast")
        for name, data in members:
            expected[(str(path), name)] = hashlib.sha256(data).hexdigest()
    for n in range(30):
        (root / f"notes{n}.txt").write_bytes(f"no archive here {n}\n".encode() * 50)
    damaged = root / "damaged.arv"
    setup16.create(damaged, [("bad.txt", b"damaged member " * 400), ("good.txt", b"sound")], parse="fast")
    data = bytearray(damaged.read_bytes())
    data[data.index(b"bad.txt") + 80] ^= 0x55
    damaged.write_bytes(bytes(data))
    expected[(str(damaged), "good.txt")] = hashlib.sha256(b"sound").hexdigest()
    return root, expected


def records_of(lines):
    return [json.loads(line) for line in lines]


def run(example, root, tmp_path, *engine):
    out = tmp_path / f"index-{'-'.join(engine) or 'local'}.jsonl"
    assert example.main([str(root), "-o", str(out), "--workers", "2", *engine]) == 0
    return out.read_text(encoding="utf-8").splitlines()


def check(records, expected, root, example):
    sound = {(r["file"], r["name"]): r["sha256"] for r in records if r.get("verdict") == "ok"}
    assert sound == expected
    bad = [r for r in records if r.get("verdict") not in (None, "ok")]
    assert [(os.path.basename(r["file"]), r["name"], r["verdict"]["code"]) for r in bad] == \
        [("damaged.arv", "bad.txt", bad[0]["verdict"]["code"])]
    assert bad[0]["verdict"]["code"] in (setup16.E_CHECKSUM, setup16.E_CORRUPTED)
    assert not any("error" in r for r in records)
    files = list(dict.fromkeys(r["file"] for r in records))
    assert files == [path for path in example.candidate_files(str(root)) if path in set(files)], "in walk order"


def test_a_local_pool_indexes_every_member(collection, tmp_path):
    root, expected = collection
    example = load_example()
    check(records_of(run(example, root, tmp_path)), expected, root, example)


def test_a_dask_local_cluster_gives_the_same_lines(collection, tmp_path):
    pytest.importorskip("distributed")
    root, expected = collection
    example = load_example()
    local = run(example, root, tmp_path)
    distributed = run(example, root, tmp_path, "--engine", "dask")
    assert distributed == local
    check(records_of(distributed), expected, root, example)
