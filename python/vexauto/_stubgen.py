"""Writes vexauto/classes.pyi, the type stubs of the server's classes and interfaces, from the type
information the server carries (read through the extension, never written by hand).

Run after the extension and the server are built: ``python3 -m vexauto._stubgen OUT.pyi`` (the build
does this). It loads the server in a scratch environment (registry store, INI and module folders in a
temporary folder, no acquisition modules), creates an unbound FIFO by class, and walks the type
libraries its class reaches.

What the stub says:

- one class per interface (dual or dispatch), named as the interface, with each member as the late-bound
  call gives it: a property read without arguments is an attribute (read-only as a property), a property
  with arguments and a method are methods (``Get<Name>``/``Set<Name>`` as well for an indexed property),
  out parameters come back as values (a tuple, the result last);
- one class per class the server registers, named as the class, deriving from the interface its objects
  dispatch through (``I<Class>_Disp`` when the library has it, else its default interface); a class that
  answers ``IVexAcqSettingInfo`` (the FIFO) also derives from the setting interfaces, the ``IVexAcq``
  interfaces that no class lists (other than the classes' dispatch forms), which a FIFO answers as its
  camera allows.

Annotate to let an editor complete members: ``fifo: vexauto.classes.VexAcqFifo2400d = board.CreateAcqFifo(...)``.
"""

import keyword
import os
import shutil
import sys
import tempfile

PYTYPES = {"int": "int", "float": "float", "str": "str", "bool": "bool", "object": "Any", "list": "list",
           "any": "Any"}
PARAM_IN, PARAM_OUT, PARAM_OPT = 0x1, 0x2, 0x10
SETTING_INFO = "IVexAcqSettingInfo"


def _pytype(name):
    return PYTYPES.get(name, "Any")


def _ident(name):
    name = "".join(c if c.isalnum() or c == "_" else "_" for c in name) or "arg"
    if name[0].isdigit():
        name = "_" + name
    return name + "_" if keyword.iskeyword(name) else name


def _doc_line(text):
    text = " ".join(text.split()).replace("\\", "\\\\").replace('"""', "'''")
    return text


def _call_parts(m):
    """The parameters a caller passes and the annotation of what the call gives."""
    params, outs, used = [], [], {"self"}
    optional = False
    for name, flags, typ in m["params"]:
        is_out = bool(flags & PARAM_OUT)
        if is_out:
            outs.append(_pytype(typ))
            if not flags & PARAM_IN:
                continue
        n = _ident(name)
        while n in used:
            n += "_"
        used.add(n)
        optional |= bool(flags & PARAM_OPT)
        params.append("%s: %s%s" % (n, _pytype(typ), " = ..." if optional else ""))
    if m["has_result"]:
        outs.append(_pytype(m["result"]))
    if not outs:
        result = "None"
    elif len(outs) == 1:
        result = outs[0]
    else:
        result = "Tuple[%s]" % ", ".join(outs)
    return params, result


def _member_lines(m):
    """The stub lines of one member, in the forms the late-bound call offers."""
    name = _ident(m["name"])
    doc = _doc_line(m["doc"])
    out = []

    def method(n, params, result):
        out.append("    def %s(self%s) -> %s:" % (n, "".join(", " + p for p in params), result))
        out.append('        """%s"""' % doc if doc else "        ...")

    if m["is_method"]:
        method(name, *_call_parts(m))
        return out
    indexed_put = len(m["put_types"]) > 1
    simple_put = m["putter"] and len(m["put_types"]) == 1
    if m["plain_getter"]:
        value = _pytype(m["result"])
        if simple_put:
            out.append("    %s: %s" % (name, value))  # fifo.Exposure = 5.0
            if doc:
                out.append('    """%s"""' % doc)
        else:
            out.append("    @property")
            method(name, [], value)
        if m["callable"] and m["params"]:
            method("Get" + name, *_call_parts(m))  # board.GetVexLinkCameras(True)
    elif m["callable"]:
        method(name, *_call_parts(m))  # fifo.LookupTable(0)
        method("Get" + name, *_call_parts(m))
    elif simple_put:
        out.append("    %s: %s" % (name, _pytype(m["put_types"][0])))  # write-only
    if indexed_put:
        names = [_ident(n) for n in m["put_names"][:-1]]
        names += ["index%d" % i for i in range(len(names), len(m["put_types"]) - 1)]
        params = ["%s: %s" % (n, _pytype(t)) for n, t in zip(names, m["put_types"])]
        params.append("value: %s" % _pytype(m["put_types"][-1]))
        method("Set" + name, params, "None")  # fifo.SetLookupTable(0, lut)
    return out


def render(libraries):
    """The stub's text for the libraries _type_libraries gives."""
    interfaces, classes, listed = {}, [], set()
    for lib in libraries:
        for t in lib["types"]:
            if t["kind"] == "interface":
                interfaces.setdefault(t["name"], t)
            elif t["kind"] == "class":
                classes.append(t)
                listed.update(name for name, _ in t["interfaces"])
    dispatch_forms = {"I%s_Disp" % c["name"] for c in classes}
    settings = sorted(n for n in interfaces if n.startswith("IVexAcq") and n not in listed and n not in dispatch_forms)

    lines = [
        '"""The server\'s classes and interfaces as its type information describes them.',
        "",
        "Generated at build time by vexauto._stubgen from the type libraries %s; do not edit."
        % ", ".join(lib["name"] for lib in libraries),
        '"""',
        "",
        "from typing import Any, Tuple",
        "",
        "from vexauto import Object",
        "",
    ]
    for name in sorted(interfaces):
        t = interfaces[name]
        lines.append("")
        lines.append("class %s(Object):" % _ident(name))
        if t["doc"]:
            lines.append('    """%s"""' % _doc_line(t["doc"]))
        body = []
        seen = set()
        for m in t["members"]:
            if m["name"] in seen:
                continue
            seen.add(m["name"])
            body.extend(_member_lines(m))
        lines.extend(body or (["    ..."] if not t["doc"] else []))
        lines.append("")
    for c in classes:
        default = [n for n, flags in c["interfaces"] if flags & 1 and not flags & 2]
        bases = []
        disp = "I%s_Disp" % c["name"]
        if disp in interfaces:
            bases.append(disp)
        elif default and default[0] in interfaces:
            bases.append(default[0])
        if any(n == SETTING_INFO for n, _ in c["interfaces"]):
            bases.extend(n for n in settings if n not in bases)
        lines.append("")
        lines.append("class %s(%s):" % (_ident(c["name"]), ", ".join(_ident(b) for b in bases) or "Object"))
        events = [n for n, flags in c["interfaces"] if flags & 2]
        text = _doc_line(c["doc"]) or "The class %s." % c["name"]
        if events:
            text += " Events (obj.on(name, callback)): %s." % ", ".join(events)
        lines.append('    """%s"""' % text)
        lines.append("")
    return "\n".join(lines).rstrip() + "\n"


def _scratch_environment():
    """Registry store, INI, event log and module folders in a temporary folder: the build touches no user setting."""
    temp = tempfile.mkdtemp(prefix="vexstubgen.")
    for sub in ("windir", "modules", "xdg-config", "xdg-data"):
        os.makedirs(os.path.join(temp, sub))
    os.environ["VEXPLAT_REGISTRY"] = os.path.join(temp, "registry.reg")
    os.environ["VEXPLAT_WINDIR"] = os.path.join(temp, "windir")
    os.environ["VEXPLAT_EVENTLOG"] = os.path.join(temp, "eventlog.txt")
    os.environ["XDG_CONFIG_HOME"] = os.path.join(temp, "xdg-config")
    os.environ["XDG_DATA_HOME"] = os.path.join(temp, "xdg-data")
    os.environ["VEXORA_SYSTEM_PATH"] = os.path.join(temp, "modules")
    os.environ.pop("VEXORA_PATH", None)
    return temp


def main(argv):
    if len(argv) != 2:
        print("usage: python3 -m vexauto._stubgen OUT.pyi", file=sys.stderr)
        return 2
    temp = _scratch_environment()
    try:
        import vexauto
        from vexauto import _vexauto

        fifo = vexauto.create("Vexora.VexAcqFifo2400d")  # unbound: needs no module
        libraries = _vexauto._type_libraries(fifo)
        if not libraries:
            print("vexauto._stubgen: the server's objects carry no type library", file=sys.stderr)
            return 1
        text = render(libraries)
        compile(text, argv[1], "exec")  # a stub that does not parse is never written
        partial = argv[1] + ".tmp"
        with open(partial, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(partial, argv[1])
        return 0
    finally:
        shutil.rmtree(temp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
