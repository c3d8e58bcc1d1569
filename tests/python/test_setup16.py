"""tests/python: the module setup16: archives written by it and by arcv read back member by member, from a path
and from file objects; damage raises the library's codes; hostile names stay inside the folder;
split archives; packages from a stub; two threads at once."""
import datetime
import io
import json
import os
import subprocess
import threading

import pytest

import setup16

ARCV = os.environ.get("ARCV", "arcv")
STUB = os.environ.get("SETUP16_STUB")


def arcv(*args, cwd=None):
    return subprocess.run([ARCV, *args], cwd=cwd, capture_output=True, text=True)


def lines(seed, count):
    return "".join(f"{seed} line {n * 7919 % 1000}\r\n" for n in range(count)).encode()


@pytest.fixture
def sample(tmp_path):
    """An archive of three members: text, a binary file from disk, and an empty one."""
    source = tmp_path / "prog.exe"
    source.write_bytes(bytes(range(256)) * 300)
    when = datetime.datetime(1994, 3, 5, 12, 30, 44)
    path = tmp_path / "sample.arv"
    volumes = setup16.create(path, [("readme.txt", lines("readme", 800)), ("bin\\prog.exe", source),
                                    ("empty.dat", b"")], time=when)
    assert volumes == 1
    return path, when, source.read_bytes()


def test_members_come_in_walk_order_with_their_fields(sample):
    path, when, program = sample
    with setup16.open(path) as archive:
        members = list(archive)
        assert [m.name for m in members] == ["readme.txt", "bin\\prog.exe", "empty.dat"]
        assert [m.raw_name for m in members] == [b"readme.txt", b"bin\\prog.exe", b"empty.dat"]
        assert [m.size for m in members] == [len(lines("readme", 800)), len(program), 0]
        assert all(m.time == when for m in members)
        assert all(m.attributes == setup16.ATTR_ARCHIVE for m in members)
        assert members[0].method == "compressed" and members[0].packed_size < members[0].size
        assert archive.read(members[0]) == lines("readme", 800)
        assert archive.read("bin\\prog.exe") == program
        assert archive.read(2) == b""
        with archive.open_member(members[1]) as stream:
            assert stream.read() == program
        assert archive.test() == 3
    # The fields are the ones arcv reports for the same archive.
    listing = json.loads(arcv("list", "--json", str(path)).stdout)
    reported = listing["archives"][0]["members"]
    assert [(m["name"], m["crc"], m["size"], m["dosTime"]) for m in reported] == \
        [(m.name, m.crc, m.size, m.dos_time) for m in members]


def test_an_archive_opens_from_file_objects(sample):
    path, _, program = sample
    data = path.read_bytes()
    for make in (lambda: io.BytesIO(data), lambda: open(path, "rb")):
        with make() as stream, setup16.open(stream) as archive:
            assert [m.name for m in archive] == ["readme.txt", "bin\\prog.exe", "empty.dat"]
            assert archive.read(1) == program


def test_extraction_writes_what_arcv_writes(sample, tmp_path):
    path, _, _ = sample
    with setup16.open(path) as archive:
        written = archive.extractall(tmp_path / "ours")
        assert len(written) == 3
        with pytest.raises(setup16.Error) as exists:
            archive.extract(0, tmp_path / "ours")
        assert exists.value.code == setup16.E_EXISTS
        archive.extract(0, tmp_path / "ours", overwrite=True)
    assert arcv("extract", "-q", str(path), "-d", str(tmp_path / "theirs")).returncode == 0
    ours = {p.relative_to(tmp_path / "ours"): p.read_bytes() for p in (tmp_path / "ours").rglob("*") if p.is_file()}
    theirs = {p.relative_to(tmp_path / "theirs"): p.read_bytes()
              for p in (tmp_path / "theirs").rglob("*") if p.is_file()}
    assert {str(k).lower(): v for k, v in ours.items()} == {str(k).lower(): v for k, v in theirs.items()}


def damaged(tmp_path, name, edit):
    path = tmp_path / name
    setup16.create(path, [("a.txt", lines("damaged", 500)), ("b.txt", lines("sound", 500))])
    data = bytearray(path.read_bytes())
    edit(data)
    path.write_bytes(bytes(data))
    return path


def test_damage_raises_the_library_codes(tmp_path):
    def flip_data(data):
        at = data.index(b"a.txt") + 100
        data[at] ^= 0x5A

    path = damaged(tmp_path, "d.arv", flip_data)
    with setup16.open(path) as archive:
        with pytest.raises(setup16.Error) as failure:
            archive.read("a.txt")
        assert failure.value.code in (setup16.E_CHECKSUM, setup16.E_CORRUPTED)
        assert failure.value.member.name == "a.txt"
        assert archive.read("b.txt") == lines("sound", 500)
        with pytest.raises(setup16.Error) as tested:
            archive.test()
        assert [(m.name, code) for m, code in tested.value.failures] == [("a.txt", failure.value.code)]
        (tmp_path / "out").mkdir()
        with pytest.raises(setup16.Error):
            archive.extract("a.txt", tmp_path / "out")
        assert list((tmp_path / "out").iterdir()) == [], "nothing is left of a failed member"

    (tmp_path / "plain.txt").write_bytes(b"no archive in here")
    with pytest.raises(setup16.Error) as none:
        setup16.open(tmp_path / "plain.txt")
    assert none.value.code == setup16.E_NO_ARCHIVE
    with pytest.raises(setup16.Error) as missing:
        setup16.open(tmp_path / "missing.arv")
    assert missing.value.code == setup16.E_NOT_FOUND


def test_a_hostile_name_is_refused_and_nothing_lands_outside(tmp_path):
    path = tmp_path / "evil.arv"
    setup16.create(path, [("xx\\evil.txt", b"outside"), ("good.txt", b"inside")])
    data = path.read_bytes().replace(b"xx\\evil.txt", b"..\\evil.txt")
    path.write_bytes(data)
    target = tmp_path / "deep" / "out"
    target.mkdir(parents=True)
    with setup16.open(path) as archive:
        assert archive.members()[0].name == "..\\evil.txt"
        with pytest.raises(setup16.Error) as refused:
            archive.extractall(target)
        assert refused.value.code == setup16.E_UNSAFE_NAME
    assert (target / "good.txt").read_bytes() == b"inside"
    assert not (tmp_path / "deep" / "evil.txt").exists()
    assert sorted(p.name for p in target.iterdir()) == ["good.txt"]


def test_a_split_archive_reads_across_its_volumes(tmp_path):
    members = [(f"file{i}.txt", lines(f"file {i}", 400)) for i in range(12)]
    path = tmp_path / "disk.arv"
    volumes = setup16.create(path, members, parse="stored", volume_size=16000)
    assert volumes > 2
    assert arcv("test", str(path)).returncode == 0
    with setup16.open(path) as archive:
        read = [(m.name, archive.read(m)) for m in archive]
        assert read == members
        assert any(m.first_volume != m.last_volume for m in archive)


def test_a_package_from_a_stub_runs_the_checks_arcv_runs(tmp_path):
    if not STUB:
        pytest.skip("no stub named (SETUP16_STUB)")
    out = tmp_path / "SETUP.EXE"
    setup16.pack(out, [("setupmn.exe", b"#!/bin/sh\necho installer\n"), ("setup.inf", lines("[setup]", 40))],
                 stub=STUB)
    assert arcv("test", str(out)).returncode == 0
    with setup16.open(out) as archive:
        assert [m.name for m in archive] == ["setupmn.exe", "setup.inf"]
        package = archive.package
        assert package.found_by == "package"
        assert package.config is not None and package.config["config_archive_offset"] == package.archive_offset
        assert package.signature is None


def test_two_threads_read_two_archives_as_one_does(tmp_path):
    paths = []
    for n in range(2):
        path = tmp_path / f"t{n}.arv"
        setup16.create(path, [(f"m{i}.txt", lines(f"thread {n} member {i}", 3000)) for i in range(8)], parse="fast")
        paths.append(path)

    def read_all(path):
        with setup16.open(path) as archive:
            return [archive.read(m) for m in archive]

    alone = [read_all(path) for path in paths]
    together = [None, None]

    def work(n):
        together[n] = read_all(paths[n])

    threads = [threading.Thread(target=work, args=(n,)) for n in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert together == alone


def test_times_that_are_no_date_read_as_none(tmp_path):
    path = tmp_path / "t.arv"
    setup16.create(path, [("a.txt", b"a")], time=datetime.datetime(2001, 2, 3, 4, 5, 6))
    data = bytearray(path.read_bytes())
    stamp = ((2001 - 1980) << 9 | 2 << 5 | 3) << 16 | (4 << 11 | 5 << 5 | 3)
    at = bytes(data).index(stamp.to_bytes(4, "little"))
    bad = ((2001 - 1980) << 9 | 14 << 5 | 3) << 16  # month 14
    data[at:at + 4] = bad.to_bytes(4, "little")
    path.write_bytes(bytes(data))
    with setup16.open(path) as archive:
        member = archive.members()[0]
        assert member.time is None and member.dos_time == bad
