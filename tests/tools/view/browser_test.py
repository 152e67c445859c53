#!/usr/bin/env python3
"""The viewer's page in headless Chromium (chromedriver + selenium): the page
loads, the image updates (two different frames seen), a slider changes the
exposure and the server reports the new value, and the snapshot button
downloads a valid PNG; the pel read-out follows the pointer. Logs the frames/s
the page shows at 640x480.

Usage: browser_test.py VEXACQ BIN_DIR [--screenshot FILE]
Exit 77 (skipped) with the reason when Chromium, chromedriver or selenium
are missing. Every wait is bounded; the whole run stays under a minute."""
import argparse
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import zlib

SKIP = 77
DEADLINE = time.monotonic() + 75


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(SKIP)


def wait_for(what, check, seconds=15, step=0.1):
    """check() until it answers something true, within seconds (and the run's deadline)."""
    end = min(time.monotonic() + seconds, DEADLINE)
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(step)
    raise AssertionError(f"timed out waiting for {what}")


def api(base, path):
    with urllib.request.urlopen(base + path, timeout=5) as r:
        return json.loads(r.read())


def exposure_of(settings):
    return next(c["current"] for c in settings["controls"] if c["name"] == "exposure")


def check_png(data, width, height):
    """A whole PNG: signature, chunk CRCs, IHDR size, image data inflating to the rows it should."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
    at, idat, ihdr = 8, b"", None
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert zlib.crc32(kind + body) == crc, f"bad CRC in chunk {kind!r}"
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
        if kind == b"IEND":
            break
    assert ihdr is not None, "no IHDR"
    w, h, depth, colour = ihdr[:4]
    assert (w, h) == (width, height), f"PNG is {w}x{h}"
    channels = {0: 1, 2: 3}[colour]
    raw = zlib.decompress(idat)
    assert len(raw) == h * (1 + w * channels * depth // 8), "image data of the wrong size"
    return w, h, depth


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("vexacq")
    ap.add_argument("bin_dir")
    ap.add_argument("--screenshot")
    args = ap.parse_args()

    chromium = shutil.which("chromium")
    driver_path = shutil.which("chromedriver")
    if not chromium or not driver_path:
        skip("Chromium or chromedriver is not installed (apt-get install chromium chromium-driver)")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
    except ImportError:
        skip("python3-selenium is not installed")

    work = tempfile.mkdtemp(prefix="vexacq-view-browser-")
    modules = os.path.join(work, "modules")
    os.makedirs(modules)
    shutil.copy(os.path.join(args.bin_dir, "simvexnv2400d_.so"), modules)
    env = dict(os.environ)
    for name in ("VEXORA_PATH", "VEXSIM_CONFIG", "VEXORA_DISALLOW_CCF_READING"):
        env.pop(name, None)
    env.update(VEXORA_SYSTEM_PATH=modules, VEXPLAT_REGISTRY=os.path.join(work, "registry.reg"),
               VEXPLAT_WINDIR=os.path.join(work, "windir"), VEXPLAT_EVENTLOG=os.path.join(work, "eventlog.txt"),
               VEXSIM_CONFIG_TEXT="[fifo]\nframe_rate = 60\nfill = scene\n",
               XDG_CONFIG_HOME=os.path.join(work, "xdg-config"), XDG_DATA_HOME=os.path.join(work, "xdg-data"))
    tool = subprocess.Popen([args.vexacq, "view", "--format", "Sim Mono 640x480", "--listen", "127.0.0.1:0",
                             "--seconds", "80"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    driver = None
    try:
        line = tool.stdout.readline()
        m = re.search(r"at (http://127\.0\.0\.1:\d+/)", line)
        assert m, f"the tool printed no address: {line!r} {tool.stderr.read() if tool.poll() is not None else ''}"
        base = m.group(1).rstrip("/")

        downloads = os.path.join(work, "downloads")
        os.makedirs(downloads)
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                  "--window-size=1280,940", f"--user-data-dir={os.path.join(work, 'profile')}",
                  "--no-first-run", "--disable-extensions"):
            options.add_argument(a)
        options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                                  "download.prompt_for_download": False})
        driver = webdriver.Chrome(service=Service(driver_path), options=options)
        driver.set_page_load_timeout(15)
        driver.set_script_timeout(10)
        driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})

        # The page loads and shows frames.
        driver.get(base + "/")
        assert driver.title == "vexacq view", driver.title
        number = lambda: driver.find_element(By.ID, "frame-number").text
        first = wait_for("a first frame", lambda: number() if number().isdigit() else None)
        image_a = driver.execute_script("return document.getElementById('live').toDataURL()")
        second = wait_for("another frame", lambda: number() if number().isdigit() and number() != first else None)
        image_b = driver.execute_script("return document.getElementById('live').toDataURL()")
        assert int(second) > int(first)
        assert image_a != image_b, "the image did not change between two frames"
        print(f"browser: frames {first} and {second} seen, the images differ")

        # The rate the page shows with this one client (a figure, not a check):
        # frames drawn on its canvas per second.
        drawn = lambda: int(driver.execute_script("return document.getElementById('live').dataset.drawn || 0"))
        start_drawn, start = drawn(), time.monotonic()
        time.sleep(3)
        shown = (drawn() - start_drawn) / (time.monotonic() - start)
        status = api(base, "/api/status")
        print(f"browser: 640x480 grey, one client: {shown:.1f} frames/s drawn by the page "
              f"(the page shows {driver.find_element(By.ID, 'fps').text}), camera {status['framesPerSecond']:.1f} "
              f"frames/s, {status['framesSkipped']} frames skipped for the client, "
              f"{status['encodes']['jpeg']} JPEG encodes")

        # A slider changes the exposure; the server reports the new value.
        before = exposure_of(api(base, "/api/settings"))
        slider = wait_for("the exposure slider", lambda: driver.find_elements(By.ID, "control-exposure"))[0]
        for _ in range(40):
            slider.send_keys(Keys.ARROW_RIGHT)
        # Each key is a change; the last one the server took is the one the page shows.
        page_value = lambda: float(driver.find_element(By.ID, "value-exposure").get_attribute("value"))
        def settled():
            value = exposure_of(api(base, "/api/settings"))
            return value if value != before and abs(page_value() - value) <= 1e-9 * max(1.0, value) else None
        after = wait_for("the new exposure, the same on the page and the server", settled)
        print(f"browser: the slider moved the exposure from {before} to {after} ms")

        # The pel under the pointer, read from the server at full depth.
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(driver).move_to_element_with_offset(driver.find_element(By.ID, "live"), -100, 20).perform()
        pel = wait_for("the pel read-out", lambda: (lambda t: t if t.startswith("(") else None)(
            driver.find_element(By.ID, "pixel-value").text))
        print(f"browser: pel read-out {pel}")

        if args.screenshot:
            driver.save_screenshot(args.screenshot)
            print(f"browser: screenshot in {args.screenshot}")

        # The snapshot button downloads the frame as PNG.
        driver.find_element(By.ID, "snapshot").click()
        def downloaded():
            names = [n for n in os.listdir(downloads) if n.endswith(".png")]
            return os.path.join(downloads, names[0]) if names else None
        path = wait_for("the snapshot download", downloaded)
        with open(path, "rb") as f:
            w, h, depth = check_png(f.read(), 640, 480)
        print(f"browser: snapshot {os.path.basename(path)} is a valid {w}x{h} {depth}-bit PNG")

        assert tool.poll() is None, "the viewer ended early"
        print("browser: 5 passed, 0 failed")
        return 0
    finally:
        if driver is not None:
            driver.quit()
        if tool.poll() is None:
            tool.send_signal(signal.SIGINT)
            try:
                tool.wait(timeout=10)
            except subprocess.TimeoutExpired:
                tool.kill()
                tool.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
