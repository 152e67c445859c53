"""The type stubs the build generates from the server's type information
(vexauto/classes.pyi): they parse, name every class the server registers,
and say what dir() and the late-bound calls say, member by member."""

import ast
import os
import subprocess
import sys

import pytest

import vexauto as va
from vexauto import _stubgen

STUB = os.path.join(os.path.dirname(va.__file__), "classes.pyi")
# What dir() lists beyond the type information's members: the wrapper's own.
OWN = {"on", "get", "put", "stream"}


@pytest.fixture(scope="module")
def stub():
    with open(STUB, encoding="utf-8") as f:
        text = f.read()
    return ast.parse(text, STUB)


@pytest.fixture(scope="module")
def classes(stub):
    """Class name -> (base names, own member names)."""
    out = {}
    for node in stub.body:
        if isinstance(node, ast.ClassDef):
            names = set()
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    names.add(item.name)
                elif isinstance(item, ast.AnnAssign) and isinstance(item.target, ast.Name):
                    names.add(item.target.id)
            out[node.name] = ([b.id for b in node.bases if isinstance(b, ast.Name)], names)
    return out


def members(classes, name):
    """A class's members with those of its bases."""
    bases, names = classes[name]
    names = set(names)
    for b in bases:
        if b in classes:
            names |= members(classes, b)
    return names


def annotation(stub, cls, member):
    for node in stub.body:
        if isinstance(node, ast.ClassDef) and node.name == cls:
            for item in node.body:
                if isinstance(item, ast.AnnAssign) and getattr(item.target, "id", None) == member:
                    return ast.unparse(item.annotation)
                if isinstance(item, ast.FunctionDef) and item.name == member:
                    return ast.unparse(item)
    return None


def test_the_stub_is_generated_and_names_every_registered_class(classes):
    for name in ("VexFrameGrabber2400ds", "VexFrameGrabber2400d", "VexAcqFifo2400d", "VexLinkCamera2400d",
                 "VexLinkCamera2400ds"):
        assert name in classes, name
    with open(STUB, encoding="utf-8") as f:
        assert "Generated at build time" in f.read()
    # Each class is one Python can define (bases defined first, none twice, a consistent order).
    with open(STUB, encoding="utf-8") as f:
        namespace = {}
        exec(compile(f.read(), STUB, "exec"), namespace)
    fifo_class = namespace["VexAcqFifo2400d"]
    assert issubclass(fifo_class, namespace["IVexAcqExposure"]) and issubclass(fifo_class, va.Object)
    assert any("Exposure" in vars(c).get("__annotations__", {}) for c in fifo_class.__mro__)


def test_the_stub_agrees_with_dir_for_a_fifo_a_board_and_the_collection(classes, boards, board, fifo):
    # Event members dir() lists come from the outgoing interfaces.
    events = set()
    for name, (_, names) in classes.items():
        if name.endswith("Events") or name.endswith("Event"):
            events |= names
    for obj, cls in ((fifo, "VexAcqFifo2400d"), (board, "VexFrameGrabber2400d"),
                     (boards, "VexFrameGrabber2400ds")):
        listed = set(dir(obj)) - OWN
        stubbed = members(classes, cls)
        missing = listed - stubbed - events
        assert not missing, (cls, sorted(missing))
        # The class's dispatch interface is all there on the object.
        disp = classes["I%s_Disp" % cls][1]
        assert disp - {n for n in disp if n.startswith(("Get", "Set")) and n[3:] in listed} <= listed
    assert "Exposure" in dir(fifo) and "Exposure" in members(classes, "VexAcqFifo2400d")
    assert classes["VexAcqFifo2400d"][0][0] == "IVexAcqFifo2400d_Disp"
    assert "IVexAcqExposure" in classes["VexAcqFifo2400d"][0]


def test_members_are_typed_as_the_calls_behave(stub, fifo, board):
    assert annotation(stub, "IVexAcqExposure", "Exposure") == "float"
    assert isinstance(fifo.Exposure, float)
    # Indexed property: called with its index, with the pywin32 forms beside it.
    lut = annotation(stub, "IVexAcqLookupTable", "LookupTable")
    assert lut.startswith("def LookupTable(self, ") and "-> list" in lut
    assert annotation(stub, "IVexAcqLookupTable", "SetLookupTable").startswith("def SetLookupTable(self, ")
    # A read with optional arguments: an attribute, and Get<Name> takes them.
    get = annotation(stub, "IVexFrameGrabber2400d_Disp", "GetVexLinkCameras")
    assert get is not None and "traverseHubs: bool=..." in get
    # Out parameters come back as values, the result last.
    complete = annotation(stub, "IVexAcqFifo2400d_Disp", "CompleteAcquire")
    assert "Tuple[int, int, Any]" in complete
    used, trigger, img = fifo.CompleteAcquire(fifo.StartAcquire())
    assert isinstance(used, int) and isinstance(trigger, int) and isinstance(img, va.Image)
    # The description is the type information's one-liner, as help() shows it.
    node = next(n for n in stub.body if isinstance(n, ast.ClassDef) and n.name == "IVexAcqLookupTable")
    method = next(i for i in node.body if isinstance(i, ast.FunctionDef) and i.name == "LookupTable")
    text = ast.get_docstring(method)
    assert text and text in fifo.LookupTable.__doc__


def test_classes_names_resolve_at_run_time(fifo):
    from vexauto.classes import VexAcqFifo2400d

    assert isinstance(fifo, VexAcqFifo2400d)
    with pytest.raises(AttributeError):
        import vexauto.classes as c

        c.__missing_dunder__


def test_the_generator_writes_the_same_stub_again(tmp_path):
    out = tmp_path / "classes.pyi"
    env = dict(os.environ)
    run = subprocess.run([sys.executable, "-m", "vexauto._stubgen", str(out)], capture_output=True, text=True,
                         env=env, timeout=120)
    assert run.returncode == 0, run.stderr
    with open(STUB, encoding="utf-8") as f:
        assert out.read_text() == f.read()
    # Never a half-written stub: a bad type library text fails before the file is written.
    bad = [{"name": "L", "doc": "", "id": "x", "types": [
        {"name": "IBad", "kind": "interface", "doc": "", "flags": 0,
         "members": [{"name": "class", "doc": 'say """ and \\', "plain_getter": True, "callable": False,
                      "putter": True, "put_ref": False, "is_method": False, "params": [], "has_result": False,
                      "result": "int", "put_types": ["int"], "put_names": ["v"], "text": ""}]}]}]
    text = _stubgen.render(bad)
    ast.parse(text)
    assert "class_: int" in text
