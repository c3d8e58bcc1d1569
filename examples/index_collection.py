#!/usr/bin/env python3
"""index_collection.py: indexes a collection of old software, one JSON line per archive member.

Walks a tree of files (an archive of old software, dumps of disk images), finds every setup
package and archive in it (setup16 finds an archive at a file's start, by a package's
configuration block, or by the first sound archive header), and writes for each member one JSON
object on a line: the file, the archive's offset in it, the member's name and stored bytes, its
sizes, DOS time, stored CRC, the SHA-256 of its bytes and its verdict ("ok", or the library's
code and text).

The work is one task per file, run on a local process pool or on a Dask cluster, so a
collection of millions of files spreads over the machines its users already run Dask on:

    index_collection.py /srv/collection > index.jsonl                  # local processes
    index_collection.py /srv/collection --engine dask --scheduler tcp://HOST:8786 -o index.jsonl
    index_collection.py /srv/collection --engine dask --workers 8     # a LocalCluster

Lines come in the order of the files' paths, whatever the engine; a file that holds no archive
gives no line, and one that cannot be read gives a line with "error".
"""
from __future__ import annotations

import argparse
import hashlib
import json
import os
import sys
from typing import Callable, Dict, Iterable, Iterator, List

import setup16

# Files are handed out this many at a time ahead of the one being written, so memory stays
# bounded however many files the tree holds.
WINDOW = 256


def candidate_files(root: str) -> Iterator[str]:
    """Every regular file below root, in path order."""
    for folder, folders, files in os.walk(root):
        folders.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                yield path


def index_file(path: str) -> List[Dict]:
    """The records of every member of the archives in one file ([] when it holds none)."""
    try:
        archive = setup16.open(path)
    except setup16.Error as error:
        if error.code in (setup16.E_NO_ARCHIVE, setup16.E_NOT_AN_ARCHIVE):
            return []
        return [{"file": path, "error": {"code": error.code, "text": error.message}}]
    records: List[Dict] = []
    with archive:
        try:
            for member in archive:
                record = {
                    "file": path,
                    "offset": member.archive_offset,
                    "name": member.name,
                    "rawName": member.raw_name.hex(),
                    "size": member.size,
                    "packedSize": member.packed_size,
                    "method": member.method,
                    "attributes": member.attributes,
                    "time": member.time.isoformat(sep=" ") if member.time else None,
                    "dosTime": member.dos_time,
                    "crc": member.crc,
                }
                try:
                    record["sha256"] = hashlib.sha256(archive.read(member)).hexdigest()
                    record["verdict"] = "ok"
                except setup16.Error as error:
                    record["sha256"] = None
                    record["verdict"] = {"code": error.code, "text": error.message}
                records.append(record)
        except setup16.Error as error:
            records.append({"file": path, "error": {"code": error.code, "text": error.message}})
    return records


def in_order(submit: Callable[[str], object], result: Callable[[object], List[Dict]],
             paths: Iterable[str]) -> Iterator[Dict]:
    """The records of every path, in the paths' order, with at most WINDOW files in flight."""
    pending: List[object] = []
    for path in paths:
        pending.append(submit(path))
        if len(pending) >= WINDOW:
            yield from result(pending.pop(0))
    for future in pending:
        yield from result(future)


def run_local(paths: Iterable[str], workers: int) -> Iterator[Dict]:
    from concurrent.futures import ProcessPoolExecutor

    with ProcessPoolExecutor(max_workers=workers or None) as pool:
        yield from in_order(lambda path: pool.submit(index_file, path), lambda future: future.result(), paths)


def run_dask(paths: Iterable[str], scheduler: str, workers: int) -> Iterator[Dict]:
    from distributed import Client, LocalCluster

    try:
        # The workers need setup16, not this script: it travels with the tasks.
        import cloudpickle
        cloudpickle.register_pickle_by_value(sys.modules[__name__])
    except (ImportError, AttributeError, ValueError):
        pass
    cluster = None
    if scheduler:
        client = Client(scheduler)
    else:
        cluster = LocalCluster(n_workers=workers or None, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        # pure=False: two files of the same name are still two tasks.
        yield from in_order(lambda path: client.submit(index_file, path, pure=False),
                            lambda future: future.result(), paths)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


def main(argv: List[str]) -> int:
    parser = argparse.ArgumentParser(description="One JSON line per member of every archive in a tree.")
    parser.add_argument("root", help="the folder to walk")
    parser.add_argument("-o", "--output", help="write the lines here (default: standard output)")
    parser.add_argument("--engine", choices=("local", "dask"), default="local",
                        help="local processes (default), or a Dask cluster")
    parser.add_argument("--scheduler", default="", help="dask: the scheduler's address (default: a LocalCluster)")
    parser.add_argument("--workers", type=int, default=0, help="processes or workers (default: one per core)")
    options = parser.parse_args(argv)

    paths = candidate_files(options.root)
    if options.engine == "dask":
        records = run_dask(paths, options.scheduler, options.workers)
    else:
        records = run_local(paths, options.workers)
    out = open(options.output, "w", encoding="utf-8") if options.output else sys.stdout
    try:
        for record in records:
            out.write(json.dumps(record, ensure_ascii=False) + "\n")
    finally:
        if out is not sys.stdout:
            out.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
