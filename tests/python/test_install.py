"""The installed copy: `cmake --install` into a temporary prefix, then a
small C++ client built against it through find_package(vexx2400d) and
through pkg-config, and a Python program importing the installed package,
each grabbing a frame from the installed simulating module."""

import os
import shutil
import subprocess
import sys

import pytest

BUILD = os.environ.get("VEXAUTO_TEST_BUILD", "")
CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "install_client")


def run(cmd, env=None, cwd=None):
    r = subprocess.run(cmd, capture_output=True, text=True, env=env, cwd=cwd, timeout=600)
    assert r.returncode == 0, "%s\n%s\n%s" % (" ".join(map(str, cmd)), r.stdout, r.stderr)
    return r.stdout


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    assert BUILD and os.path.isdir(BUILD), "VEXAUTO_TEST_BUILD names the build folder (ctest sets it)"
    p = tmp_path_factory.mktemp("install") / "prefix"
    run(["cmake", "--install", BUILD, "--prefix", str(p)])
    return p


def device_env(prefix):
    """The installed libraries' own folder holds the simulating module."""
    env = dict(os.environ)
    env["VEXORA_SYSTEM_PATH"] = str(prefix / "lib" / "vexx2400d")
    env.pop("VEXAUTO_SERVER", None)
    env.pop("PYTHONPATH", None)
    env.pop("LD_LIBRARY_PATH", None)
    return env


def test_the_layout(prefix):
    lib = prefix / "lib" / "vexx2400d"
    for name in ("vexx2400d.so", "vexxstd.so", "libvexplat.so", "simvexnv2400d_.so", "vexx2400dENU.so",
                 "vexqvlENU.so"):
        assert (lib / name).is_file(), name
    assert (prefix / "bin" / "vexacq").is_file()
    assert (prefix / "include" / "vexx2400d" / "vexcore" / "pixel_access.h").is_file()
    assert (prefix / "lib" / "cmake" / "vexx2400d" / "vexx2400dConfig.cmake").is_file()
    assert (prefix / "lib" / "pkgconfig" / "vexx2400d.pc").is_file()
    assert (prefix / "lib" / "python3" / "dist-packages" / "vexauto" / "__init__.py").is_file()
    stub = prefix / "lib" / "python3" / "dist-packages" / "vexauto" / "classes.pyi"
    assert stub.is_file() and "class VexAcqFifo2400d(" in stub.read_text()


def test_a_cmake_client(prefix, tmp_path):
    build = tmp_path / "build"
    run(["cmake", "-S", CLIENT, "-B", str(build), "-G", "Ninja", "-DCMAKE_CXX_COMPILER=g++",
         "-DCMAKE_PREFIX_PATH=%s" % prefix])
    run(["cmake", "--build", str(build)])
    out = run([str(build / "client"), str(prefix / "lib" / "vexx2400d" / "vexx2400d.so")], env=device_env(prefix))
    assert out.startswith("stamp 1 ") and out.rstrip().endswith(" 0 0 size 640x480")


def test_a_pkg_config_client(prefix, tmp_path):
    env = device_env(prefix)
    env["PKG_CONFIG_PATH"] = str(prefix / "lib" / "pkgconfig")
    flags = run(["pkg-config", "--cflags", "--libs", "vexx2400d"], env=env).split()
    server = run(["pkg-config", "--variable=server", "vexx2400d"], env=env).strip()
    assert os.path.realpath(server) == os.path.realpath(prefix / "lib" / "vexx2400d" / "vexx2400d.so")
    exe = tmp_path / "client"
    run(["g++", os.path.join(CLIENT, "client.cpp"), "-o", str(exe)] + flags, env=env)
    out = run([str(exe), server], env=env)
    assert out.startswith("stamp 1 ")


def test_python_imports_the_installed_package(prefix, tmp_path):
    env = device_env(prefix)
    env["PYTHONPATH"] = str(prefix / "lib" / "python3" / "dist-packages")
    script = (
        "import vexauto as va\n"
        "print(va.__file__)\n"
        "print(va.server_path())\n"
        "fifo = va.create('Vexora.VexFrameGrabber2400ds').Item(0).CreateAcqFifo('Sim Mono 640x480', 0, 0, True)\n"
        "used, trigger, img = fifo.CompleteAcquire(fifo.StartAcquire())\n"
        "with img.pixels() as a:\n"
        "    print(used, a.shape, int(a[0, 0]))\n"
    )
    out = run([sys.executable, "-c", script], env=env, cwd=str(tmp_path)).splitlines()
    assert out[0].startswith(str(prefix))
    assert os.path.realpath(out[1]) == os.path.realpath(prefix / "lib" / "vexx2400d" / "vexx2400d.so")
    assert out[2] == "1 (480, 640) 1"
