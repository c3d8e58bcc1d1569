"""setup16: read and write setup archives ("ARCV" volumes of "BLCK" blocks) and the setup
packages that carry them behind the bootstrap program, through libsetup16.

    import setup16

    with setup16.open("SETUP.EXE") as archive:
        for member in archive:
            print(member.name, member.size, member.time, hex(member.crc))
        data = archive.read(archive.members()[0])
        archive.extractall("out")

Every failure raises setup16.Error, whose ``code`` is the library's code (the archive verdicts
900-909 are the numbers arcv reports). Decoding runs with the GIL released, so threads reading
different archives run at once; one Archive is used by one thread at a time.
"""
from __future__ import annotations

import datetime as _datetime
import io as _io
import os as _os
import tempfile as _tempfile
from dataclasses import dataclass as _dataclass
from typing import BinaryIO, Iterable, Iterator, List, Optional, Sequence, Tuple, Union

from . import _setup16

__all__ = [
    "Archive", "Error", "Member", "Package", "open", "create", "pack", "library_version",
    "PARSE_BEST", "PARSE_FAST", "PARSE_GREEDY", "PARSE_STORED",
    "ATTR_READONLY", "ATTR_HIDDEN", "ATTR_SYSTEM", "ATTR_ARCHIVE",
]

PathLike = Union[str, bytes, "_os.PathLike[str]", "_os.PathLike[bytes]"]

# The library's codes that callers test for most.
OK = 0
E_NOT_AN_ARCHIVE = 900
E_CORRUPTED = 903
E_STORAGE_METHOD = 905
E_CHECKSUM = 906
E_VOLUME_MISSING = 907
E_NOT_FOUND = 1004
E_NO_ARCHIVE = 1005
E_UNSAFE_NAME = 1007
E_EXISTS = 1008

ATTR_READONLY = 0x01
ATTR_HIDDEN = 0x02
ATTR_SYSTEM = 0x04
ATTR_ARCHIVE = 0x20

PARSE_BEST = 0
PARSE_FAST = 1
PARSE_GREEDY = 2
PARSE_STORED = 3
_PARSES = {"best": PARSE_BEST, "fast": PARSE_FAST, "greedy": PARSE_GREEDY, "stored": PARSE_STORED}

_METHODS = {0: "none", 1: "stored", 2: "compressed"}


class Error(Exception):
    """A failure of the library: ``code`` is its code, ``message`` its text, ``os_error`` the
    errno behind an input or output failure (0 when none), ``member`` the member it concerns."""

    def __init__(self, code: int, member: Optional["Member"] = None, os_error: int = 0):
        self.code = code
        self.message = _setup16.strerror(code)
        self.os_error = os_error
        self.member = member
        text = f"{self.message} ({code})"
        if os_error:
            text += f": {_os.strerror(os_error)}"
        if member is not None:
            text = f"{member.name}: {text}"
        super().__init__(text)


def library_version() -> str:
    """The version of libsetup16 in use."""
    return _setup16.version()


def _dos_datetime(packed: int) -> Optional[_datetime.datetime]:
    """The DOS date and time as written (no time zone): None when it is no date."""
    date, time = packed >> 16, packed & 0xFFFF
    try:
        return _datetime.datetime(1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F,
                                  time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2)
    except ValueError:
        return None


def _dos_packed(moment: Union[_datetime.datetime, float, int, None]) -> int:
    """A datetime (as written) or POSIX seconds (local time) as a DOS date and time; 0 for None."""
    if moment is None:
        return 0
    if not isinstance(moment, _datetime.datetime):
        moment = _datetime.datetime.fromtimestamp(moment)
    year = min(max(moment.year, 1980), 2107)
    if year != moment.year:
        moment = _datetime.datetime(year, 1, 1) if year == 1980 else _datetime.datetime(2107, 12, 31, 23, 59, 58)
    date = ((year - 1980) << 9) | (moment.month << 5) | moment.day
    time = (moment.hour << 11) | (moment.minute << 5) | (moment.second // 2)
    return (date << 16) | time


@_dataclass(frozen=True)
class Member:
    """One member, as its block headers describe it."""

    index: int
    name: str            # the stored name in Unicode ('\\' between folders)
    raw_name: bytes      # the stored name's bytes (Windows-1252)
    size: int            # unpacked
    packed_size: int     # over all its blocks
    method: str          # "stored", "compressed", or "none" (a method the library does not know)
    attributes: int      # the DOS attribute byte
    dos_time: int        # DOS date in the high 16 bits, time in the low 16
    time: Optional[_datetime.datetime]  # the DOS date and time as written, None when no date
    crc: int             # the stored checksum
    blocks: int
    first_volume: int
    last_volume: int
    archive: int         # which archive of the file: 0, 1, ...
    archive_offset: int  # where that archive starts in the file
    offset: int          # where the member's first block starts in its volume

    @classmethod
    def _of(cls, record: dict) -> "Member":
        return cls(index=record["index"], name=record["name"], raw_name=record["raw_name"],
                   size=record["size"], packed_size=record["packed_size"],
                   method=_METHODS.get(record["method"], "none"), attributes=record["attributes"],
                   dos_time=record["dos_time"], time=_dos_datetime(record["dos_time"]), crc=record["crc"],
                   blocks=record["blocks"], first_volume=record["first_volume"],
                   last_volume=record["last_volume"], archive=record["archive"],
                   archive_offset=record["archive_offset"], offset=record["offset"])


@_dataclass(frozen=True)
class Package:
    """What the file is besides its archives."""

    found_by: str            # "start", "package", "external", "search" or "offset"
    archive_offset: int      # where the first archive starts
    stub_kind: str           # "ELF", "DOS", "16-bit Windows", "32-bit Windows", "64-bit Windows" or "unknown"
    config: Optional[dict]   # the configuration block's fields, None when the file has none
    signature: Optional[Tuple[int, int]]  # (offset, size) of a signature, None when unsigned


_FOUND_BY = {0: "start", 1: "package", 2: "external", 3: "search", 4: "offset"}
_STUB_KINDS = {0: "unknown", 1: "ELF", 2: "DOS", 3: "16-bit Windows", 4: "32-bit Windows", 5: "64-bit Windows"}


class Archive:
    """An open archive or setup package. Iterating it gives its members in walk order."""

    def __init__(self, reader, source: str):
        self._reader = reader
        self._source = source
        self._members: List[Member] = []
        self._walked = False

    # ---- life cycle ----
    def close(self) -> None:
        if self._reader is not None:
            self._reader.close()
            self._reader = None

    def __enter__(self) -> "Archive":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<setup16.Archive {self._source!r}>"

    def _open_reader(self):
        if self._reader is None:
            raise ValueError("the archive is closed")
        return self._reader

    def _fail(self, code: int, member: Optional[Member] = None) -> Error:
        os_error = self._reader.os_error() if self._reader is not None else 0
        return Error(code, member, os_error)

    # ---- members ----
    def __iter__(self) -> Iterator[Member]:
        reader = self._open_reader()
        yield from list(self._members)
        while not self._walked:
            code, record = reader.next()
            if code == _setup16.END:
                self._walked = True
                break
            if code != OK:
                self._walked = True
                raise self._fail(code)
            member = Member._of(record)
            self._members.append(member)
            yield member

    def members(self) -> List[Member]:
        """Every member, walking the archive to its end."""
        for _ in self:
            pass
        return list(self._members)

    def __len__(self) -> int:
        return len(self.members())

    def _member(self, member: Union[Member, int, str]) -> Member:
        if isinstance(member, Member):
            return member
        if isinstance(member, int):
            members = self.members()
            if not 0 <= member < len(members):
                raise IndexError(member)
            return members[member]
        for candidate in self:
            if candidate.name == member:
                return candidate
        raise KeyError(member)

    # ---- reading ----
    def read(self, member: Union[Member, int, str]) -> bytes:
        """The member's bytes, decoded and verified (size and checksum)."""
        member = self._member(member)
        code, data = self._open_reader().read(member.index, member.size)
        if code != OK:
            raise self._fail(code, member)
        return data

    def open_member(self, member: Union[Member, int, str]) -> BinaryIO:
        """A binary stream of the member's bytes, verified before it is returned; a large member is
        held in a temporary file rather than in memory."""
        member = self._member(member)
        spool = _tempfile.SpooledTemporaryFile(max_size=8 << 20)
        code = self._open_reader().read_into(member.index, spool)
        if code != OK:
            spool.close()
            raise self._fail(code, member)
        spool.seek(0)
        return spool  # type: ignore[return-value]

    def test(self, member: Union[Member, int, str, None] = None) -> int:
        """Checks one member, or every member: the number checked. Raises Error for the first
        member that fails; its ``failures`` lists every (member, code) that failed."""
        members = [self._member(member)] if member is not None else None
        reader = self._open_reader()
        failures: List[Tuple[Member, int]] = []
        count = 0
        for each in members if members is not None else self:
            count += 1
            code = reader.test(each.index)
            if code != OK:
                failures.append((each, code))
        if failures:
            error = self._fail(failures[0][1], failures[0][0])
            error.failures = failures  # type: ignore[attr-defined]
            raise error
        return count

    def extract(self, member: Union[Member, int, str], directory: PathLike = ".", *, overwrite: bool = False) -> str:
        """Extracts the member under directory (never outside it: a hostile name is refused), by
        way of a temporary name, so a failure leaves nothing. Answers the path written."""
        member = self._member(member)
        directory = _os.fsdecode(directory)
        flags = _setup16.EXTRACT_OVERWRITE if overwrite else 0
        code = self._open_reader().extract(member.index, directory, flags)
        if code != OK:
            raise self._fail(code, member)
        return _os.path.join(directory, *member.name.split("\\"))

    def extractall(self, directory: PathLike = ".", *, overwrite: bool = False) -> List[str]:
        """Extracts every member as extract() does; raises Error for the first that fails, after
        extracting the others (``failures`` lists every failure)."""
        written: List[str] = []
        failures: List[Tuple[Member, int]] = []
        for member in self:
            try:
                written.append(self.extract(member, directory, overwrite=overwrite))
            except Error as error:
                failures.append((member, error.code))
        if failures:
            error = self._fail(failures[0][1], failures[0][0])
            error.failures = failures  # type: ignore[attr-defined]
            raise error
        return written

    # ---- package facts ----
    @property
    def package(self) -> Package:
        code, info = self._open_reader().package()
        if code != OK:
            raise self._fail(code)
        config = None
        if info["has_config"]:
            config = {key: info[key] for key in ("config_at", "block_position", "config_archive_offset",
                                                 "config_second_archive_offset", "config_file_size")}
        signature = (info["signature_offset"], info["signature_size"]) if info["signature_kind"] else None
        return Package(found_by=_FOUND_BY.get(info["found_by"], "unknown"), archive_offset=info["archive_offset"],
                       stub_kind=_STUB_KINDS.get(info["stub_kind"], "unknown"), config=config, signature=signature)


def open(source: Union[PathLike, BinaryIO], *, offset: Optional[int] = None,
         volumes: Sequence[PathLike] = (), search_volumes: bool = True) -> Archive:
    """Opens an archive or setup package: a host path, or a readable, seekable binary file object.
    The archive is found as arcv finds it (at the start, by the package's configuration block,
    else the first sound archive header); ``offset`` opens the one archive there instead.
    ``volumes`` answer the requests for later volumes in order; after them (and when none are
    given) a path's later volumes are looked for beside it, unless ``search_volumes`` is off."""
    volume_paths = [_os.fsdecode(volume) for volume in volumes]
    if isinstance(source, (str, bytes, _os.PathLike)):
        path = _os.fsdecode(source)
        code, reader = _setup16.open_path(path, offset, volume_paths, search_volumes)
        name = path
    else:
        if not (hasattr(source, "read") and hasattr(source, "seek")):
            raise TypeError("setup16.open takes a path or a binary file object")
        code, reader = _setup16.open_file(source, offset, volume_paths, search_volumes)
        name = getattr(source, "name", "<file>")
    if code != OK:
        raise Error(code)
    return Archive(reader, str(name))


# ---- writing ----

_Entry = Union[PathLike, Tuple[str, Union[bytes, bytearray, memoryview, PathLike]]]


def _stored_name(name: str) -> bytes:
    return name.replace("/", "\\").encode("cp1252")


def _write(out: PathLike, entries: Iterable[_Entry], parse: str, volume_size: int, stub: str,
           attributes: Optional[int], time) -> int:
    if parse not in _PARSES:
        raise ValueError(f"parse must be one of {', '.join(_PARSES)}")
    code, writer = _setup16.open_writer(_os.fsdecode(out), _PARSES[parse], volume_size, stub)
    if code != OK:
        raise Error(code)
    try:
        dos_time = _dos_packed(time)
        for entry in entries:
            if isinstance(entry, tuple):
                name, source = entry
            else:
                source = entry
                name = _os.path.basename(_os.fsdecode(entry)).lower()
            bits = ATTR_ARCHIVE if attributes is None else attributes
            if isinstance(source, (bytes, bytearray, memoryview)):
                code = writer.add_buffer(_stored_name(name), source, bits, dos_time, -1)
            else:
                path = _os.fsdecode(source)
                when = dos_time or _dos_packed(_os.stat(path).st_mtime)
                code = writer.add_file(_stored_name(name), path, bits, when, -1)
            if code != OK:
                raise Error(code, os_error=writer.os_error())
        code, volumes = writer.finish()
        if code != OK:
            raise Error(code, os_error=writer.os_error())
        return volumes
    finally:
        writer.close()


def create(out: PathLike, entries: Iterable[_Entry], *, parse: str = "best", volume_size: int = 0,
           attributes: Optional[int] = None, time=None) -> int:
    """Writes the archive ``out`` of the entries, each a host file (stored under its file name in
    lower case) or a (name, bytes or host path) pair; names use '\\' or '/' between folders.
    ``parse``: "best", "fast", "greedy" or "stored"; ``volume_size`` splits it into volumes (named
    as arcv names them); ``attributes`` and ``time`` (a datetime as written, or POSIX seconds)
    apply to every member (default: archive, and each file's time or now). Written under a
    temporary name and renamed into place. Answers the number of volumes."""
    return _write(out, entries, parse, volume_size, "", attributes, time)


def _default_stub() -> str:
    given = _os.environ.get("SETUP16_STUB")
    if given:
        return given
    here = _os.path.dirname(_os.path.abspath(__file__))
    # Installed: PREFIX/lib/python3/dist-packages/setup16 beside PREFIX/libexec/setup16.
    prefix = _os.path.normpath(_os.path.join(here, "..", "..", "..", ".."))
    for name in ("SETUP.EXE", "SETUP"):
        candidate = _os.path.join(prefix, "libexec", "setup16", name)
        if _os.path.isfile(candidate):
            return candidate
    raise FileNotFoundError("no stub given and none installed (pass stub=, or set SETUP16_STUB)")


def pack(out: PathLike, entries: Iterable[_Entry], *, stub: Optional[PathLike] = None, parse: str = "best",
         attributes: Optional[int] = None, time=None) -> None:
    """Builds the runnable setup package ``out``: the stub (the bootstrap program; default the
    installed one, the Windows stub where there is one) with the archive of the entries behind it
    and its configuration block filled in. Entries as for create()."""
    _write(out, entries, parse, 0, _os.fsdecode(stub) if stub is not None else _default_stub(), attributes, time)
