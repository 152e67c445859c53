"""Settings saved and loaded from Python through the core library's
persistence: a file or bytes, read back into a fresh FIFO, and the same
files C++ saveObjectToFile writes and loadObjectFromFile reads (called here
in the library the server uses)."""

import ctypes
import os

import pytest

import vexauto as va
from conftest import BIN, FORMAT

SAVE = "_ZN7vexcore16saveObjectToFileEPN4plat3com8IUnknownESt17basic_string_viewIDsSt11char_traitsIDsEE"
LOAD = "_ZN7vexcore18loadObjectFromFileEPN4plat3com8IUnknownESt17basic_string_viewIDsSt11char_traitsIDsEE"


class U16View(ctypes.Structure):
    """std::u16string_view as the library passes it: length, then pointer."""

    _fields_ = [("size", ctypes.c_size_t), ("data", ctypes.c_void_p)]


def cpp(name, obj, path):
    """Calls vexcore::saveObjectToFile / loadObjectFromFile; its result code."""
    lib = ctypes.CDLL(os.path.join(BIN, "vexxstd.so"))
    f = getattr(lib, name)
    f.restype = ctypes.c_int32
    f.argtypes = [ctypes.c_void_p, U16View]
    text = path.encode("utf-16-le")
    buf = ctypes.create_string_buffer(text)
    return f(obj._pointer, U16View(len(text) // 2, ctypes.addressof(buf))) & 0xFFFFFFFF


def configured(board):
    fifo = board.CreateAcqFifo(FORMAT, 0, 0, True)
    fifo.Exposure = 12.5
    fifo.Timeout = 4321.0
    fifo.SetLookupTable(0, list(range(255, -1, -1)))
    return fifo


def assert_restored(fifo):
    assert fifo.Exposure == 12.5
    assert fifo.Timeout == 4321.0
    assert list(fifo.LookupTable(0))[:3] == [255, 254, 253]


def test_a_file_and_bytes_load_into_a_fresh_fifo(board, tmp_path):
    source = configured(board)
    path = tmp_path / "fifo.vxs"
    assert va.save(source, path) is None
    data = va.save(source)
    assert isinstance(data, bytes) and path.read_bytes() == data
    for given in (str(path), path, data, bytearray(data)):
        fresh = board.CreateAcqFifo(FORMAT, 0, 0, True)
        assert fresh.Exposure != 12.5
        va.load(fresh, given)
        assert_restored(fresh)


def test_the_files_are_the_ones_cpp_writes_and_reads(board, tmp_path):
    source = configured(board)
    ours, theirs = tmp_path / "python.vxs", tmp_path / "cpp.vxs"
    va.save(source, ours)
    assert cpp(SAVE, source, str(theirs)) == 0
    assert ours.read_bytes() == theirs.read_bytes()
    fresh = board.CreateAcqFifo(FORMAT, 0, 0, True)
    assert cpp(LOAD, fresh, str(ours)) == 0  # C++ reads what Python wrote
    assert_restored(fresh)
    other = board.CreateAcqFifo(FORMAT, 0, 0, True)
    va.load(other, theirs)  # and the other way
    assert_restored(other)


def test_failures_raise_with_the_readers_text(board, tmp_path):
    fifo = board.CreateAcqFifo(FORMAT, 0, 0, True)
    with pytest.raises(va.Error) as info:
        va.load(fifo, b"junk")
    assert "header" in info.value.description
    with pytest.raises(va.Error) as info:
        va.load(fifo, str(tmp_path / "missing.vxs"))
    assert info.value.code == 0x80030002  # STG_E_FILENOTFOUND
    assert fifo.Exposure != 12.5  # untouched
    with pytest.raises(TypeError):
        va.save(5, str(tmp_path / "x.vxs"))
    with pytest.raises(TypeError):
        va.load(fifo, 5)
